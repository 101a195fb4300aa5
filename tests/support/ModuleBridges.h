// The two bridges a module proxy built with its links connects to, as the
// program builds it: the module bridge and the authentication bridge, each a
// listener of the test on 127.0.0.1, and the socket manager that takes the
// proxy's sockets. Declared before the proxy, which is built on modulePort()
// and acpPort() and goes first; then the bridges take its connections
// (accept), and the test reads what the proxy sends on modulePeer().
//
// A module link the proxy has lost comes back as in the program: the proxy's
// own retry connects again when its pause has run on the software timers,
// and the module bridge takes the new connection (bringBack).
//
// Header only: the binaries that include it link the module library.
#pragma once

#include <unistd.h>

#include "BcLinkRetry.h"
#include "BcModule.h"
#include "LoopbackListener.h"
#include "SocketManager.h"
#include "Timer.h"

class ModuleBridges {
 public:
  // Where the bridges listen.
  static constexpr const char* kHost = "127.0.0.1";

  ModuleBridges() = default;
  ~ModuleBridges() {
    closePeer(modulePeer_);
    closePeer(acpPeer_);
  }
  ModuleBridges(const ModuleBridges&) = delete;
  ModuleBridges& operator=(const ModuleBridges&) = delete;

  int modulePort() const { return moduleBridge_.port(); }
  int acpPort() const { return acpBridge_.port(); }
  // Owns the proxy's sockets.
  CSocketManager& manager() { return manager_; }

  // The bridges take the connections the proxy made when it was built.
  void accept() {
    modulePeer_ = moduleBridge_.accept();
    acpPeer_ = acpBridge_.accept();
  }
  // The module bridge's end of the module link; -1 before accept.
  int modulePeer() const { return modulePeer_; }

  // The proxy has lost its module link: the software clock moves on by
  // ticks of 10 ms, running the timers that fall due, until the proxy's
  // retry has connected again, and the module bridge takes the new
  // connection in place of the old one. False when the link is not back
  // within the longest pause a retry waits.
  bool bringBack(const BcModule& module) {
    for (unsigned tick = 0; tick < BcLinkRetry::kLongestPause && !module.isModuleLinkUp(); ++tick) {
      TIMER_Tick();
      TIMER_MainTimerUpdate();
    }
    if (!module.isModuleLinkUp()) return false;
    closePeer(modulePeer_);
    modulePeer_ = moduleBridge_.accept();
    return modulePeer_ >= 0;
  }

 private:
  static void closePeer(int& peer) {
    if (peer >= 0) close(peer);
    peer = -1;
  }

  LoopbackListener moduleBridge_;
  LoopbackListener acpBridge_;
  CSocketManager manager_;
  int modulePeer_ = -1;
  int acpPeer_ = -1;
};
