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
  std::size_t count = static_cast<std::size_t>(length);
  // Bytes go out in order: what waits goes first.
  FlushOutput();
  if (givenUp_) return 1;
  if (pending_.empty()) {
    std::size_t sent = 0;
    if (!sendSome(buffer, count, sent)) return 1;
    if (sent == count) return 0;
    buffer += sent;
    count -= sent;
  }
  pending_.append(buffer, count);
  if (pending_.size() > outputLimit_) {
    cerror << "CQueuedSocket::Write: " << *this << " does not read, " << pending_.size()
           << " bytes pending; disconnecting" << std::endl;
    giveUp();
    return 1;
  }
  return 0;
}

void CQueuedSocket::FlushOutput() {
  if (givenUp_ || pending_.empty()) return;
  std::size_t sent = 0;
  if (sendSome(pending_.data(), pending_.size(), sent)) pending_.erase(0, sent);
}

int CQueuedSocket::HandleInput(CSocketManager& manager) {
  if (givenUp_) return 0;
  return CSocket::HandleInput(manager);
}

bool CQueuedSocket::sendSome(const char* data, std::size_t size, std::size_t& sent) {
  while (sent < size) {
    ssize_t written = send(sockfd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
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
