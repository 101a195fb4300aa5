// One of strovel's links to a bridge daemon (the module bridge, the
// authentication bridge): where it goes, the socket that carries it, and its
// way back once the bridge has closed it. The link tries the bridge again
// after a pause (BcLinkRetry) until the bridge takes it; its user makes the
// socket that carries each new connection, and the socket manager owns that
// socket until the next one replaces it. A closed socket stays with the
// manager, unread, until then.
#pragma once

#include <cstdint>
#include <string>

#include "BcLinkHooks.h"
#include "BcLinkRetry.h"
#include "OwnedTimer.h"

class CSocket;
class CSocketManager;

class BcBridgeLink {
 public:
  // What an open gives when the bridge does not take the link.
  static constexpr int kNoLink = BcLinkHooks::kNoLink;
  // How the link reaches its bridge: a connected descriptor, or kNoLink. A
  // failure is reported as a start-up failure (one plain line on standard
  // error) only when asked; a retry is quiet.
  using Open = int (*)(const std::string& host, int port, bool reportFailure);

  // What the link asks of its user.
  class User {
   public:
    virtual ~User() = default;
    // The socket that carries the link over the connected descriptor fd;
    // it owns the descriptor.
    virtual CSocket* carry(const BcBridgeLink& link, int fd) = 0;
    // The bridge took the link again, on the socket carry made.
    virtual void restored(const BcBridgeLink& link) = 0;
  };

  // Opens through open once attached; until then the link goes nowhere.
  BcBridgeLink(User& user, Open open);
  BcBridgeLink(const BcBridgeLink&) = delete;
  BcBridgeLink& operator=(const BcBridgeLink&) = delete;

  // The link runs on socket, connected to host:port, from now on; the
  // manager takes the socket.
  void attach(CSocketManager& manager, CSocket* socket, const std::string& host, int port);
  // The bridge has closed the link: it is tried again after a pause. A link
  // that was never attached is only marked lost.
  void lost();
  // From the loss until the bridge takes the link again.
  bool isLost() const { return lost_; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }

 private:
  void retry();

  User& user_;
  Open open_;
  CSocketManager* manager_ = nullptr;
  CSocket* socket_ = nullptr;  // owned by the manager
  std::string host_;
  int port_ = 0;
  bool lost_ = false;
  BcLinkRetry pauses_;
  OwnedTimer retryTimer_{[this] { retry(); }};
};
