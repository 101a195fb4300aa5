// A TCP client socket.
#pragma once

#include <string>

#include "Socket.h"

class CSocketClient : public CSocket {
 public:
  explicit CSocketClient(const std::string& name);

  // Connects to host:portNum. True when connected or, with nonBlockConnect,
  // connecting; false when the connection could not be made (the status
  // stays 5). nonBlock makes the connected socket non-blocking.
  bool init(const std::string& host, int portNum, bool nonBlock, bool nonBlockConnect);

  // After a connection that could not be made: what was tried and the
  // system's error text, for the line a program prints before its report.
  const std::string& connectFailure() const { return connectFailure_; }

 protected:
  std::string host_;

 private:
  std::string connectFailure_;
};
