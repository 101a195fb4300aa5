// spirel's cost idle: its module quiet (request line low, the SPI device
// giving no byte) and its client connected but silent, side by side with the
// least a daemon that watches a request line at spirel's pass rate can cost:
// a loop that waits one pass and reads one value file, kept open, on each
// wake.
//
// Both sides run all the time, so a round reads both over the same window of
// wall time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "DeviceRoot.h"
#include "ProcessCost.h"
#include "SideBySide.h"
#include "StandInProcess.h"

namespace {

constexpr int kRequestLine = 102;
constexpr int kModulePort = 9680;
// spirel's pass: the longest it waits for its clients before it polls the
// modules.
constexpr int kPassMs = 20;
const auto kIdleRound = std::chrono::seconds(1);
constexpr auto kConnectTimeout = std::chrono::seconds(30);
constexpr auto kConnectRetry = std::chrono::milliseconds(20);

// The module's SPI device: a raw pseudo-terminal, which spirel's
// non-blocking read finds empty at once (EAGAIN), as a quiet module that is
// clocked gives only its idle byte.
class QuietSpiDevice {
 public:
  explicit QuietSpiDevice(const std::string& linkPath) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slavePath = ptsname(master_);
    slave_ = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    termios attributes{};
    tcgetattr(slave_, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(slave_, TCSANOW, &attributes);
    ready_ = symlink(slavePath.c_str(), linkPath.c_str()) == 0;
  }
  ~QuietSpiDevice() {
    for (int fd : {master_, slave_}) {
      if (fd >= 0) close(fd);
    }
  }
  QuietSpiDevice(const QuietSpiDevice&) = delete;
  QuietSpiDevice& operator=(const QuietSpiDevice&) = delete;
  bool ready() const { return ready_; }

 private:
  int master_ = -1, slave_ = -1;
  bool ready_ = false;
};

// A client of the module port, connected once spirel listens; -1 when it
// does not within the time.
int connectToModulePort() {
  const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kModulePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(kConnectRetry);
  }
  return -1;
}

// The least a daemon that reads a request line once a pass can cost.
[[noreturn]] void requestLinePollLoop(const std::string& valuePath) {
  const int value = open(valuePath.c_str(), O_RDONLY);
  if (value < 0) _exit(1);
  char level;
  for (;;) {
    poll(nullptr, 0, kPassMs);
    if (pread(value, &level, 1, 0) != 1) _exit(1);
  }
}

bool idleRound() {
  std::this_thread::sleep_for(kIdleRound);
  return true;
}

void BM_IdleSpirelVsRequestLinePollLoop(benchmark::State& state) {
  if (access(SPIREL_PROGRAM, X_OK) != 0) {
    state.SkipWithError("the spirel program is not built");
    return;
  }
  DeviceRoot root;
  root.addGpio(kRequestLine, "0");
  QuietSpiDevice device(root.path() + "/dev/spidev1.0");
  if (!device.ready()) {
    state.SkipWithError("the SPI device's stand-in could not be made");
    return;
  }
  ProgramProcess spirel(root.path(), "spirel");
  spirel.start({SPIREL_PROGRAM}, {{"DEVICE_ROOT", root.path()}});
  const int client = connectToModulePort();
  if (client < 0) {
    state.SkipWithError("spirel did not listen on its module port");
    return;
  }
  const std::string value = root.path() + root.gpioFile(kRequestLine, "value");
  processcost::BackgroundProcess poller([&] { requestLinePollLoop(value); });
  processcost::SameWindow window(spirel.pid(), poller.pid(), idleRound);
  sidebyside::Comparison comparison{
      "idle spirel vs a poll(20 ms) loop that reads the request line's value each wake",
      "processor ms per second",
      {"spirel", [&] { return window.subject(); }},
      {"request_line_poll_loop", [&] { return window.baseline(); }}};
  sidebyside::run(state, comparison);
  close(client);
}
SIDE_BY_SIDE(BM_IdleSpirelVsRequestLinePollLoop);

}  // namespace
