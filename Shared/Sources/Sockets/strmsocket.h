// A debug-stream output that sends each line to a connected socket, so a
// stream can be directed to a client of the text command server.
#pragma once

#include <ostream>
#include <streambuf>

#include "Socket.h"

// Collects characters and hands each line, with its newline, to the socket in
// one write. A line longer than the buffer is cut and goes out without its
// newline.
class socketstreambuf : public std::streambuf {
 public:
  static const int kBufferSize = 1024;

  // The socket stays owned by its manager and must be open.
  explicit socketstreambuf(CSocket* socket);

 protected:
  int_type overflow(int_type c) override;
  int_type underflow() override;

 private:
  int count_;
  char buffer_[kBufferSize];
  CSocket* socket_;
  // Set while a line is being written. The socket logs its writes on a debug
  // stream; if that stream is directed here, its lines are dropped instead of
  // recursing without end.
  bool writing_;
};

// Owns a socketstreambuf and the output stream over it.
class SocketStream {
 public:
  explicit SocketStream(CSocket* socket);
  ~SocketStream();

  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  socketstreambuf* socketBuffer_;
  // The stream code writes to and registers as an output.
  std::ostream* socketStream_;
};
