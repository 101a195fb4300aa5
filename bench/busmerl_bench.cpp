// busmerl's cost as a relay, side by side with baselines: the latency of one
// frame from the bus (a pseudo-terminal) to strovel's TCP link (against a
// minimal relay), the processor time it uses idle (against a bare poll loop,
// and against one that also reads the factory button's value as busmerl must
// every 100 ms: that comparison is busmerl's idle goal) and while the bus
// carries frames back to back at 19,200 baud (against the minimal relay).
//
// Each side is a process that runs all the time, so a round reads both over
// the same window of wall time: whatever else the machine does in that
// window weighs on both alike.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BusmerlHarness.h"
#include "ProcessCost.h"
#include "SideBySide.h"

namespace {

using processcost::BackgroundProcess;
using processcost::SameWindow;

// Wall time of one side's round.
const auto kIdleRound = std::chrono::seconds(1);
constexpr int kFramesPerRound = 100;  // 1.2 s of bus time

const Bytes kStrovel = {0, 125, 1};
const Bytes kKeypad = {0, 0, 5};

// A keypad event as it crosses the bus: 23 bytes.
Bytes keypadEvent(uint16_t id) {
  return quilFrame(kStrovel, kKeypad, 5, eventBody(pathOf({1, 0}), pathOf({1, 0}), id, 0, 0, 1));
}

// The least a daemon that wakes for a poll every 100 ms can cost.
[[noreturn]] void pollLoop() {
  for (;;) poll(nullptr, 0, 100);
}

// The least a daemon that reads a button's value every 100 ms can cost.
[[noreturn]] void buttonPollLoop(const std::string& valuePath) {
  const int value = open(valuePath.c_str(), O_RDONLY);
  if (value < 0) _exit(1);
  char level;
  for (;;) {
    poll(nullptr, 0, 100);
    if (pread(value, &level, 1, 0) != 1) _exit(1);
  }
}

// The least a relay from a serial line to a TCP peer can cost: wait for
// bytes, read them, send them. Its link sends each frame at once, as
// busmerl's does (TCP_NODELAY): with Nagle's algorithm a frame could wait
// for the acknowledgement of the one before it.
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
    int one = 1;
    setsockopt(linkOut, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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

// Frames relayed one at a time per round: each one's latency is measured,
// and the round's median is its figure (one late wake-up does not make it).
constexpr int kLatencyFramesPerRound = 200;

// Median microseconds from writing a frame to the bus until it is read from
// the TCP link, one frame at a time; -1 when a frame was lost or changed.
double medianRelayMicroseconds(int busFd, FrameReader& link, const Bytes& frame) {
  std::vector<double> latencies;
  for (int i = 0; i < kLatencyFramesPerRound; ++i) {
    double seconds = 0;
    bool relayed = false;
    seconds = sidebyside::secondsOf([&] {
      relayed = write(busFd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()) &&
                link.next(1000) == frame;
    });
    if (!relayed) return -1.0;
    latencies.push_back(1e6 * seconds);
  }
  return sidebyside::spreadOf(latencies).median;
}

// One frame from the bus to the TCP link through busmerl, side by side with
// the minimal relay doing the same.
void BM_BusmerlFrameLatency(benchmark::State& state) {
  auto busmerl = startBusmerl(state);
  if (!busmerl) return;
  RelayLines lines;
  if (!lines.ready()) {
    state.SkipWithError("the relay's lines could not be opened");
    return;
  }
  BackgroundProcess relay([&] { relayLoop(lines.busSlave, lines.linkOut); });
  FrameReader relayed(lines.linkIn);
  const Bytes frame = keypadEvent(495);
  sidebyside::Comparison comparison{
      "one 23-byte frame, pty write to TCP read: busmerl vs a minimal pty-to-TCP relay",
      "median microseconds per frame",
      {"busmerl",
       [&] { return medianRelayMicroseconds(busmerl->busFd(), busmerl->link(), frame); }},
      {"relay", [&] { return medianRelayMicroseconds(lines.busMaster, relayed, frame); }}};
  sidebyside::run(state, comparison);
}
SIDE_BY_SIDE(BM_BusmerlFrameLatency);

// busmerl against a baseline process, both read over the same windows while
// during() runs.
void compareOverSameWindows(benchmark::State& state, const std::string& title, pid_t busmerl,
                            const std::string& baselineName, pid_t baseline,
                            std::function<bool()> during) {
  SameWindow window(busmerl, baseline, std::move(during));
  sidebyside::Comparison comparison{title,
                                    "processor ms per second",
                                    {"busmerl", [&] { return window.subject(); }},
                                    {baselineName, [&] { return window.baseline(); }}};
  sidebyside::run(state, comparison);
}

bool idleRound() {
  std::this_thread::sleep_for(kIdleRound);
  return true;
}

// Idle: busmerl connected, its bus quiet, against a loop that only polls
// with a 100 ms time-out.
void BM_IdleBusmerlVsPollLoop(benchmark::State& state) {
  auto busmerl = startBusmerl(state);
  if (!busmerl) return;
  BackgroundProcess poller(pollLoop);
  compareOverSameWindows(state, "idle busmerl vs a bare poll(100 ms) loop", busmerl->pid(),
                         "poll_loop", poller.pid(), idleRound);
}
SIDE_BY_SIDE(BM_IdleBusmerlVsPollLoop);

// Idle against the least the factory button's 100 ms poll costs: a loop that
// wakes every 100 ms and reads the same value file.
void BM_IdleBusmerlVsButtonPollLoop(benchmark::State& state) {
  auto busmerl = startBusmerl(state);
  if (!busmerl) return;
  const std::string value = busmerl->root().path() + "/sys/class/gpio/gpio92/value";
  BackgroundProcess poller([&] { buttonPollLoop(value); });
  compareOverSameWindows(
      state,
      "busmerl's idle goal: idle busmerl vs a poll(100 ms) loop that reads the button's value "
      "each wake",
      busmerl->pid(), "button_poll_loop", poller.pid(), idleRound);
}
SIDE_BY_SIDE(BM_IdleBusmerlVsButtonPollLoop);

// Frames back to back at 19,200 baud into busmerl's bus and, in the same
// moments, into the minimal relay's; each round also checks that every frame
// arrived on both TCP sides.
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
  struct Line {
    int bus;
    FrameReader& link;
    long arrived;
  };
  Line sides[] = {{busmerl->busFd(), busmerl->link(), 0}, {lines.busMaster, relayed, 0}};
  auto saturate = [&] {
    for (Line& side : sides) side.arrived = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) {
      for (Line& side : sides) {
        if (write(side.bus, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
          return false;
      }
      next += frameTime;
      std::this_thread::sleep_until(next);
      for (Line& side : sides) {
        while (!side.link.next(0).empty()) ++side.arrived;
      }
    }
    for (Line& side : sides) {
      while (side.arrived < kFramesPerRound && !side.link.next(200).empty()) ++side.arrived;
      if (side.arrived != kFramesPerRound) return false;
    }
    return true;
  };
  compareOverSameWindows(state,
                         "busmerl vs a minimal pty-to-TCP relay, bus saturated at 19,200 baud",
                         busmerl->pid(), "relay", relay.pid(), saturate);
}
SIDE_BY_SIDE(BM_SaturatedBusmerlVsRelay);

}  // namespace
