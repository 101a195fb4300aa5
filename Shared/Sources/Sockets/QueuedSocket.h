// A connection socket whose writes never block the select loop: what the
// peer does not take at once waits in a queue that the manager flushes when
// the descriptor becomes writable. A peer that stops reading cannot make the
// queue grow without end: past its bound the connection is given up, and so
// it is when a write fails. A given-up socket writes nothing more and reports
// end of input, so the manager deletes it at its next readable event.
//
// A server that answers several requests from one read holds its output
// while it answers them: the answers then leave in one send at the release,
// not in a send each, and the bound applies to what the peer has not taken
// once they are sent.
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
  bool HasPendingOutput() const override { return pendingBytes() != 0; }
  void FlushOutput() override;
  // Writes from now on are kept (sent early only when they would pass the
  // bound) until ReleaseOutput sends them.
  void HoldOutput() override { holding_ = true; }
  // Sends what was held; what the peer does not take waits as any output.
  void ReleaseOutput() override;
  // 0 (the manager deletes the socket) once given up; else the data sink's.
  int HandleInput(CSocketManager& manager) override;

  bool givenUp() const { return givenUp_; }
  // Bytes written and not sent yet, held ones included.
  std::size_t pendingBytes() const { return pending_.size() - pendingStart_; }

 private:
  // Sends data from sent on until the peer takes no more; false when the
  // connection failed (and was given up).
  bool sendSome(const char* data, std::size_t size, std::size_t& sent);
  // Keeps bytes behind what is already pending; tells the manager when the
  // socket begins to hold output.
  void keep(const char* data, std::size_t size);
  // Gives up when more is pending than the bound allows: 1, else 0.
  int checkBound();
  void giveUp();

  // The bytes not sent yet are pending_ from pendingStart_ on: a send that
  // the peer takes in part moves the start instead of moving what is left.
  std::string pending_;
  std::size_t pendingStart_ = 0;
  std::size_t outputLimit_;
  bool givenUp_;
  bool holding_ = false;
};
