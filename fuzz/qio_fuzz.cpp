// A text command client's bytes, as they arrive, into one connection of the
// server over a small tree: line cutting, parameters, every command. The
// bytes are fed in the chunks a peer might send (the first byte picks the
// chunk size) and the replies are drained as a client would read them.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "RemoteVariableIo.h"
#include "QVBlob.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVRemote.h"
#include "QVSocket.h"
#include "QVString.h"
#include "QVStringTblCol.h"
#include "QVTree.h"
#include "QIOHooks.h"
#include "QueuedSocket.h"
#include "SocketManager.h"
#include "dbstrm.h"

namespace {
// Odd event ids find a machine, even ones do not.
int takeOddEvents(const QuilAddress&, uint16_t id, uint16_t, uint16_t) { return id & 1; }

// Takes every request; answers come from nobody.
class QuietIo : public RemoteVariableIo {
 public:
  int Set(const QVPathPair&, unsigned char, const unsigned char*, unsigned char,
          const unsigned char*, unsigned short) override {
    return 0;
  }
  int Get(const QVPathPair&, unsigned char, const unsigned char*) override { return 0; }
  int WaitIdle(const PATH&) override { return 1; }
} quietIo;

const unsigned char kDevice[3] = {3, 4, 5};

void buildTree() {
  theQVTree.add(QVPath("1"), new QVBranch("one", 1), false);
  theQVTree.add(QVPath("1.2"), new QVInteger(5, "int", 0, 4, -1000, 1000), false);
  theQVTree.add(QVPath("1.3"), new QVString("hi", "str", 0, 0, 20), false);
  theQVTree.add(QVPath("1.4"), new QVBlob("0a0b", "blob", 0, 0, 8), false);
  theQVTree.add(QVPath("1.5"), new QVInteger(7, "fixed", 1, 1, 0, 100), false);
  theQVTree.add(QVPath("1.6"), new QVRemoteInteger(QVPath("1.6"), QVPath("2.7"), kDevice, 0, 2,
                                                   false, 0, "remote", 0, 1000, 1),
                false);
  theQVTree.add(QVPath("5"), new QVBranch("five", 1), false);
  theQVTree.add(QVPath("5.i"), new QVTblEntry(3, "rows"), false);
  theQVTree.add(QVPath("5.i.2"), new QVIntegerTblColumnT<int>(0, "column", 0, 0, 100), false);
  theQVTree.add(QVPath("5.i.3"), new QVStringTblCol("", "names", 0, 0, 8), false);
}

void drain(int fd) {
  char buffer[4096];
  while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;
  const size_t chunk = 1 + data[0] % 64 * 17;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // 'X' would end the process; it is the one command left out.
  for (char& byte : input) {
    if (byte == 'X') byte = 'x';
  }

  QIO_InstallHooks({takeOddEvents, nullptr});
  QVIo_install(&quietIo);
  buildTree();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  CSocketManager manager;
  CSocket* socket = new CQueuedSocket(fds[0], "QVSocketF", 64 * 1024);
  new QVSocket(socket);

  size_t sent = 0;
  bool ended = false;
  int served = 1;
  while (served != 0) {
    if (sent < input.size()) {
      size_t count = std::min(chunk, input.size() - sent);
      ssize_t written = send(fds[1], input.data() + sent, count, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (written > 0) sent += static_cast<size_t>(written);
    }
    // The end of the input is the client's close, so a read never waits.
    if (sent == input.size() && !ended) {
      shutdown(fds[1], SHUT_WR);
      ended = true;
    }
    served = socket->HandleInput(manager);
    drain(fds[1]);
  }
  delete socket;
  close(fds[1]);
  // Whatever the input redirected writes nowhere again.
  RedirectAllDebugStreams("n");
  theQVTree.remove(QVPath("1"));
  theQVTree.remove(QVPath("5"));
  if (theQVTree.exists(QVPath("10"))) theQVTree.remove(QVPath("10"));
  return 0;
}
