// busmerl's cost as a relay: the latency it adds to one frame from the bus
// (a pseudo-terminal) to strovel's TCP link; and, side by side, the processor
// time it uses idle (against a bare poll loop) and while the bus carries
// frames back to back at 19,200 baud (against a minimal relay).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "BusmerlHarness.h"
#include "SideBySide.h"

namespace {

// Wall time of one side's round.
const auto kIdleRound = std::chrono::seconds(1);
constexpr int kFramesPerRound = 100;  // 1.2 s of bus time

const Bytes kStrovel = {0, 125, 1};
const Bytes kKeypad = {0, 0, 5};

// A keypad event as it crosses the bus: 23 bytes.
Bytes keypadEvent(uint16_t id) {
  return quilFrame(kStrovel, kKeypad, 5, eventBody(pathOf({1, 0}), pathOf({1, 0}), id, 0, 0, 1));
}

// A child process that runs body() and never returns; killed and reaped on
// destruction.
class BackgroundProcess {
 public:
  template <typename Body>
  explicit BackgroundProcess(Body body) {
    pid_ = fork();
    if (pid_ == 0) {
      body();
      _exit(0);
    }
  }
  ~BackgroundProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The least a daemon that wakes for a poll every 100 ms can cost.
[[noreturn]] void pollLoop() {
  for (;;) poll(nullptr, 0, 100);
}

// The least a relay from a serial line to a TCP peer can cost: wait for
// bytes, read them, send them.
[[noreturn]] void relayLoop(int busFd, int linkFd) {
  char buffer[256];
  pollfd wait = {busFd, POLLIN, 0};
  for (;;) {
    if (poll(&wait, 1, -1) <= 0) continue;
    ssize_t count = read(busFd, buffer, sizeof buffer);
    if (count <= 0) _exit(1);
    if (send(linkFd, buffer, static_cast<size_t>(count), MSG_NOSIGNAL) != count) _exit(1);
  }
}

// A pseudo-terminal bus and a loopback TCP link for the minimal relay.
struct RelayLines {
  int busMaster = -1, busSlave = -1;
  int linkIn = -1, linkOut = -1;  // the relay writes linkOut, the bench reads linkIn

  RelayLines() {
    busMaster = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(busMaster);
    unlockpt(busMaster);
    busSlave = open(ptsname(busMaster), O_RDWR | O_NOCTTY);
    termios attributes{};
    tcgetattr(busSlave, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(busSlave, TCSANOW, &attributes);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    listen(listener, 1);
    linkOut = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(linkOut, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      linkIn = accept(listener, nullptr, nullptr);
    }
    close(listener);
  }
  ~RelayLines() {
    for (int fd : {busMaster, busSlave, linkIn, linkOut}) {
      if (fd >= 0) close(fd);
    }
  }
  bool ready() const { return busSlave >= 0 && linkIn >= 0; }
};

// Processor milliseconds the process uses per second of wall time while
// during() runs.
template <typename During>
double cpuMillisecondsPerSecond(pid_t pid, During during) {
  const double before = sidebyside::processCpuSeconds(pid);
  const double wall = sidebyside::secondsOf(during);
  return 1e3 * (sidebyside::processCpuSeconds(pid) - before) / wall;
}

std::unique_ptr<BusmerlHarness> startBusmerl(benchmark::State& state) {
  if (!BusmerlHarness::programBuilt()) {
    state.SkipWithError("the busmerl program is not built");
    return nullptr;
  }
  auto busmerl = std::make_unique<BusmerlHarness>();
  if (!busmerl->start({"--routerIp", "127.0.0.1"})) {
    state.SkipWithError("busmerl did not start");
    return nullptr;
  }
  return busmerl;
}

void BM_BusmerlFrameLatency(benchmark::State& state) {
  auto busmerl = startBusmerl(state);
  if (!busmerl) return;
  const Bytes frame = keypadEvent(495);
  for (auto _ : state) {
    busmerl->writeBus(frame);
    Bytes relayed = busmerl->link().next(1000);
    if (relayed != frame) {
      state.SkipWithError("frame not relayed");
      break;
    }
  }
  state.SetLabel("pty write to TCP read, one 23-byte frame");
}
BENCHMARK(BM_BusmerlFrameLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Idle: busmerl connected, its bus quiet, against a loop that only polls
// with a 100 ms time-out.
void BM_IdleBusmerlVsPollLoop(benchmark::State& state) {
  auto busmerl = startBusmerl(state);
  if (!busmerl) return;
  BackgroundProcess poller(pollLoop);
  auto idle = [] { std::this_thread::sleep_for(kIdleRound); };
  sidebyside::Comparison comparison{
      "idle busmerl vs a bare poll(100 ms) loop",
      "processor ms per second",
      {"busmerl", [&] { return cpuMillisecondsPerSecond(busmerl->pid(), idle); }},
      {"poll_loop", [&] { return cpuMillisecondsPerSecond(poller.pid(), idle); }}};
  sidebyside::run(state, comparison);
}
SIDE_BY_SIDE(BM_IdleBusmerlVsPollLoop);

// Frames back to back at 19,200 baud into busmerl's bus, against the minimal
// relay given the same traffic; each round also checks that every frame
// arrived on the TCP side.
void BM_SaturatedBusmerlVsRelay(benchmark::State& state) {
  auto busmerl = startBusmerl(state);
  if (!busmerl) return;
  RelayLines lines;
  if (!lines.ready()) {
    state.SkipWithError("the relay's lines could not be opened");
    return;
  }
  BackgroundProcess relay([&] { relayLoop(lines.busSlave, lines.linkOut); });
  const Bytes frame = keypadEvent(495);
  // 10 bits per byte on the wire.
  const auto frameTime = std::chrono::microseconds(frame.size() * 10 * 1000000 / 19200);
  FrameReader relayed(lines.linkIn);
  // Writes the frames at line rate into bus, reading what arrives on link as
  // it comes; -1 when a frame is missing.
  auto saturate = [&](pid_t pid, int bus, FrameReader& link) {
    long arrived = 0;
    double cost = cpuMillisecondsPerSecond(pid, [&] {
      auto next = std::chrono::steady_clock::now();
      for (int i = 0; i < kFramesPerRound; ++i) {
        if (write(bus, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return;
        next += frameTime;
        std::this_thread::sleep_until(next);
        while (!link.next(0).empty()) ++arrived;
      }
    });
    while (arrived < kFramesPerRound && !link.next(200).empty()) ++arrived;
    return arrived == kFramesPerRound ? cost : -1.0;
  };
  sidebyside::Comparison comparison{
      "busmerl vs a minimal pty-to-TCP relay, bus saturated at 19,200 baud",
      "processor ms per second",
      {"busmerl", [&] { return saturate(busmerl->pid(), busmerl->busFd(), busmerl->link()); }},
      {"relay", [&] { return saturate(relay.pid(), lines.busMaster, relayed); }}};
  sidebyside::run(state, comparison);
}
SIDE_BY_SIDE(BM_SaturatedBusmerlVsRelay);

}  // namespace
