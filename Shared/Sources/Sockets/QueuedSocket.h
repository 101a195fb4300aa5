// A connection socket whose writes never block the select loop: what the
// peer does not take at once waits in a queue that the manager flushes when
// the descriptor becomes writable. A peer that stops reading cannot make the
// queue grow without end: past its bound the connection is given up, and so
// it is when a write fails. A given-up socket writes nothing more and reports
// end of input, so the manager deletes it at its next readable event.
#pragma once

#include <string>

#include "Socket.h"

class CQueuedSocket : public CSocket {
 public:
  static constexpr std::size_t kDefaultOutputLimit = 1024 * 1024;

  CQueuedSocket(int newSockfd, const std::string& name,
                std::size_t outputLimit = kDefaultOutputLimit);

  using CSocket::Write;
  // Sends what the peer takes now and queues the rest: 0 when every byte was
  // sent or queued; 1, with status 6, once the connection is given up.
  int Write(const char* buffer, int length) override;
  bool HasPendingOutput() const override { return !pending_.empty(); }
  void FlushOutput() override;
  // 0 (the manager deletes the socket) once given up; else the data sink's.
  int HandleInput(CSocketManager& manager) override;

  bool givenUp() const { return givenUp_; }
  std::size_t pendingBytes() const { return pending_.size(); }

 private:
  // Sends data from sent on until the peer takes no more; false when the
  // connection failed (and was given up).
  bool sendSome(const char* data, std::size_t size, std::size_t& sent);
  void giveUp();

  std::string pending_;
  std::size_t outputLimit_;
  bool givenUp_;
};
