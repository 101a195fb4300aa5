#include "Pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include "FatalReport.h"
#include "SocketManager.h"
#include "dbstrm.h"

CPipe::CPipe(const std::string& name) : CSocket(name) {
  cnetworking << "CPipe::CPipe(name = " << name << ")" << std::endl;
  int errorCode = pipe2(pipe_, O_CLOEXEC);
  ASSERT_MSG(errorCode == 0, "failed to create pipe");
  sockfd = pipe_[0];
  CheckSocket();
}

// The read end is closed by ~CSocket; the write end would otherwise leak.
CPipe::~CPipe() {
  CheckSocket();
  if (pipe_[1] >= 0) close(pipe_[1]);
}

int CPipe::GetWriteFD() const {
  CheckSocket();
  return pipe_[1];
}

CNullPipe::CNullPipe(const std::string& name) : CPipe(name) {
  cnetworking << "CNullPipe::CNullPipe(name = " << name << ")" << std::endl;
}

int CNullPipe::HandleInput(CSocketManager&) {
  CheckSocket();
  int available = BytesAvailable();
  if (available == 0) {
    // The write end was closed: nothing will ever arrive again.
    cnetworking << "removing client on " << *this << std::endl;
    return 0;
  }
  char byte;
  for (int count = 0; count < available; ++count) {
    int result = Read(&byte, 1);
    ASSERT_MSG((result) == (1), "result = " << result << ", 1 = " << 1);
  }
  return 1;
}
