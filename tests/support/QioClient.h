// A client of the text command (QIO) server: connects on 127.0.0.1, sends
// lines and takes what came back.
#pragma once

#include <string>

// A TCP client of a text command server on loopback.
class QioClient {
 public:
  explicit QioClient(int port, int receiveBuffer = 0);
  ~QioClient();
  // Sends all the bytes; a failure ends the test program.
  void send(const std::string& bytes);
  // False when the connection is gone.
  bool trySend(const std::string& bytes);
  // Everything readable now.
  std::string take();
  // Blocks until the server closes the connection; true when it did within
  // two seconds.
  bool closedByServer();
  void close();
  int fd() const { return fd_; }

 private:
  int fd_;
};
