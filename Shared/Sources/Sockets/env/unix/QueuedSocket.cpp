#include "QueuedSocket.h"

#include <errno.h>
#include <sys/socket.h>

#include "SocketManager.h"
#include "dbstrm.h"

CQueuedSocket::CQueuedSocket(int newSockfd, const std::string& name, std::size_t outputLimit)
    : CSocket(newSockfd, name), outputLimit_(outputLimit), givenUp_(false) {}

namespace {
// The sent bytes at the front of the queue are dropped once they are this
// many and no fewer than the bytes left, so that a byte is moved about once
// on average however the peer takes the queue.
constexpr std::size_t kCompactionThreshold = 64 * 1024;
}  // namespace

int CQueuedSocket::Write(const char* buffer, int length) {
  CheckSocket();
  if (givenUp_) return 1;
  if (length <= 0) return 0;
  std::size_t count = static_cast<std::size_t>(length);
  if (holding_) {
    keep(buffer, count);
    // Held bytes count against the bound only once the peer was offered
    // them and did not take them.
    if (pendingBytes() <= outputLimit_) return 0;
    FlushOutput();
    return givenUp_ ? 1 : checkBound();
  }
  // Bytes go out in order: what waits goes first.
  FlushOutput();
  if (givenUp_) return 1;
  if (pendingBytes() == 0) {
    std::size_t sent = 0;
    if (!sendSome(buffer, count, sent)) return 1;
    if (sent == count) return 0;
    buffer += sent;
    count -= sent;
  }
  keep(buffer, count);
  return checkBound();
}

void CQueuedSocket::keep(const char* data, std::size_t size) {
  const bool wasEmpty = pendingBytes() == 0;
  pending_.append(data, size);
  if (wasEmpty && socketManager_ != nullptr) socketManager_->NoteOutputPending(this);
}

int CQueuedSocket::checkBound() {
  if (pendingBytes() <= outputLimit_) return 0;
  cerror << "CQueuedSocket::Write: " << *this << " does not read, " << pendingBytes()
         << " bytes pending; disconnecting" << std::endl;
  giveUp();
  return 1;
}

void CQueuedSocket::ReleaseOutput() {
  holding_ = false;
  FlushOutput();
}

void CQueuedSocket::FlushOutput() {
  if (givenUp_ || pendingBytes() == 0) return;
  std::size_t sent = 0;
  if (!sendSome(pending_.data() + pendingStart_, pendingBytes(), sent)) return;
  pendingStart_ += sent;
  if (pendingBytes() == 0) {
    pending_.clear();
    pendingStart_ = 0;
  } else if (pendingStart_ >= kCompactionThreshold && pendingStart_ >= pendingBytes()) {
    pending_.erase(0, pendingStart_);
    pendingStart_ = 0;
  }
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
  pendingStart_ = 0;
  shutdown(sockfd, SHUT_RDWR);
}
