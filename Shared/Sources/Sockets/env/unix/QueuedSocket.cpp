#include "QueuedSocket.h"

#include <errno.h>
#include <sys/socket.h>

#include "dbstrm.h"

CQueuedSocket::CQueuedSocket(int newSockfd, const std::string& name, std::size_t outputLimit)
    : CSocket(newSockfd, name), outputLimit_(outputLimit), givenUp_(false) {}

int CQueuedSocket::Write(const char* buffer, int length) {
  CheckSocket();
  if (givenUp_) return 1;
  if (length <= 0) return 0;
  pending_.append(buffer, static_cast<std::size_t>(length));
  if (!sendPending()) return 1;
  if (pending_.size() > outputLimit_) {
    cerror << "CQueuedSocket::Write: " << *this << " does not read, " << pending_.size()
           << " bytes pending; disconnecting" << std::endl;
    giveUp();
    return 1;
  }
  return 0;
}

void CQueuedSocket::FlushOutput() {
  if (!givenUp_) sendPending();
}

int CQueuedSocket::HandleInput(CSocketManager& manager) {
  if (givenUp_) return 0;
  return CSocket::HandleInput(manager);
}

bool CQueuedSocket::sendPending() {
  std::size_t sent = 0;
  while (sent < pending_.size()) {
    ssize_t written = send(sockfd, pending_.data() + sent, pending_.size() - sent,
                           MSG_DONTWAIT | MSG_NOSIGNAL);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    cerror << "CQueuedSocket::Write: write() failed with errno: " << errno << std::endl;
    giveUp();
    return false;
  }
  pending_.erase(0, sent);
  return true;
}

// Shutting the descriptor down makes it readable at end of stream, so the
// select loop serves it once more and deletes it there; nothing here may
// delete it, as a write can come from inside another socket's handler.
void CQueuedSocket::giveUp() {
  givenUp_ = true;
  status_ = kStatusWriteFailed;
  std::string().swap(pending_);
  shutdown(sockfd, SHUT_RDWR);
}
