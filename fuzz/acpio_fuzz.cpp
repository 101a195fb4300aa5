// Arbitrary bytes from the authentication bridge into the relay client's
// reply reassembly. Each input gets a fresh client connected to a listener
// on 127.0.0.1; its bytes go straight to the client's framer. Every reply it hands on must
// fit a frame: a device-id payload holds the code and four id bytes, a
// register-230 block at most the 1024 payload bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "AcpIO.h"
#include "BcReg.h"

namespace {
void require(bool condition) {
  if (!condition) __builtin_trap();
}

class CheckingOwner : public IAcpOwner {
 public:
  void acpDeviceIdResponse(const uint8_t* payload) override {
    require(payload[0] == 6);
    volatile uint8_t last = payload[4];  // the id bytes are readable
    (void)last;
  }
  int sendCmd(const BcCmd& cmd) override {
    require(cmd.getReg() == BC_REG_ACP_ACCESS);
    require(cmd.getLength() <= AcpReplyFramer::kMaxFrame - AcpReplyFramer::kHeaderLength);
    return 0;
  }
  void acpLinkClosed() override {}
};

struct Listener {
  Listener() {
    BcReg::init();
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    require(bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0);
    require(listen(fd, 1) == 0);
    require(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0);
    port = ntohs(address.sin_port);
  }
  int fd;
  int port;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Listener listener;
  static CheckingOwner owner;
  AcpIO acp(&owner, "127.0.0.1", listener.port);
  int peer = accept(listener.fd, nullptr, nullptr);
  require(peer >= 0);
  for (size_t i = 0; i < size; ++i) acp.assembleByte(data[i]);
  close(peer);
  return 0;
}
