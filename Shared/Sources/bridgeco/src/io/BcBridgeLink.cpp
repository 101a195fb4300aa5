#include "BcBridgeLink.h"

#include "SocketManager.h"

BcBridgeLink::BcBridgeLink(User& user, Open open) : user_(user), open_(open) {}

void BcBridgeLink::attach(CSocketManager& manager, CSocket* socket, const std::string& host,
                          int port) {
  manager_ = &manager;
  socket_ = socket;
  host_ = host;
  port_ = port;
  manager.AddConnection(socket);
}

void BcBridgeLink::lost() {
  // Told once per socket; a retry under way stands.
  if (lost_) return;
  lost_ = true;
  if (manager_ != nullptr) retryTimer_.start(pauses_.nextPause());
}

void BcBridgeLink::retry() {
  const int fd = open_(host_, port_, false);
  if (fd == kNoLink) {
    retryTimer_.start(pauses_.nextPause());
    return;
  }
  CSocket* fresh = user_.carry(*this, fd);
  // The closed socket is the manager's: it deletes it here.
  manager_->RemoveConnection(socket_);
  socket_ = fresh;
  manager_->AddConnection(fresh);
  lost_ = false;
  pauses_.reset();
  user_.restored(*this);
}
