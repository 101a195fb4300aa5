// One of strovel's links to a bridge daemon (the module bridge, the
// authentication bridge): where it goes, the socket that carries it, and its
// way back once the bridge has closed it. The link tries the bridge again
// after a pause (BcLinkRetry) until the bridge takes it; it makes the socket
// that carries each new connection itself, of the kind the link is for, and
// the socket manager owns that socket until the next one replaces it. A
// closed socket stays with the manager, unread, until then.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "BcLinkHooks.h"
#include "BcLinkRetry.h"
#include "OwnedTimer.h"
#include "SocketManager.h"

template <class Socket>
class BcBridgeLink {
 public:
  // What an open gives when the bridge does not take the link.
  static constexpr int kNoLink = BcLinkHooks::kNoLink;
  // How the link reaches its bridge: a connected descriptor, or kNoLink. A
  // failure is reported as a start-up failure (one plain line on standard
  // error) only when asked; a retry is quiet.
  using Open = int (*)(const std::string& host, int port, bool reportFailure);
  // The socket that carries the link over a connected descriptor; it owns
  // the descriptor.
  using Carry = std::function<Socket*(int fd)>;
  // The bridge took the link again, on the socket carry made.
  using Restored = std::function<void()>;

  // Opens through open once attached; until then the link goes nowhere.
  BcBridgeLink(Open open, Carry carry, Restored restored)
      : open_(open), carry_(std::move(carry)), restored_(std::move(restored)) {}
  BcBridgeLink(const BcBridgeLink&) = delete;
  BcBridgeLink& operator=(const BcBridgeLink&) = delete;

  // The link runs on socket, connected to host:port, from now on; the
  // manager takes the socket.
  void attach(CSocketManager& manager, Socket* socket, const std::string& host, int port) {
    manager_ = &manager;
    socket_ = socket;
    host_ = host;
    port_ = port;
    manager.AddConnection(socket);
  }
  // The bridge has closed the link: it is tried again after a pause. A link
  // that was never attached is only marked lost.
  void lost() {
    // Told once per socket; a retry under way stands.
    if (lost_) return;
    lost_ = true;
    if (manager_ != nullptr) retryTimer_.start(pauses_.nextPause());
  }
  // From the loss until the bridge takes the link again.
  bool isLost() const { return lost_; }
  // The socket the link runs on, even once it is lost; null before it runs
  // on one.
  Socket* socket() const { return socket_; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }

 private:
  void retry() {
    const int fd = open_(host_, port_, false);
    if (fd == kNoLink) {
      retryTimer_.start(pauses_.nextPause());
      return;
    }
    Socket* fresh = carry_(fd);
    // The closed socket is the manager's: it deletes it here.
    manager_->RemoveConnection(socket_);
    socket_ = fresh;
    manager_->AddConnection(fresh);
    lost_ = false;
    pauses_.reset();
    restored_();
  }

  Open open_;
  Carry carry_;
  Restored restored_;
  CSocketManager* manager_ = nullptr;
  Socket* socket_ = nullptr;  // owned by the manager once attached
  std::string host_;
  int port_ = 0;
  bool lost_ = false;
  BcLinkRetry pauses_;
  OwnedTimer retryTimer_{[this] { retry(); }};
};
