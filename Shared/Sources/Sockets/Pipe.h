// Pipes in the select loop: the read end is the socket's descriptor.
#pragma once

#include "Socket.h"

// A pipe whose read end is served like a socket (through a data sink).
class CPipe : public CSocket {
 public:
  explicit CPipe(const std::string& name);
  // Closes both ends.
  ~CPipe() override;
  // The write end.
  int GetWriteFD() const;

 protected:
  int pipe_[2];  // [0] the read end, also sockfd; [1] the write end
};

// A pipe whose input only wakes the loop: it is read and thrown away. When
// the write end is closed the manager deletes the pipe.
class CNullPipe : public CPipe {
 public:
  explicit CNullPipe(const std::string& name);
  int HandleInput(CSocketManager& manager) override;
};
