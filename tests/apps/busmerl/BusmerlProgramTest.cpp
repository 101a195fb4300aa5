// The busmerl program as a whole, on a pseudo-terminal bus and a loopback
// listener in place of strovel (port 9650: these tests hold the quilport lock).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "BusmerlHarness.h"
#include "ProgramTestUtil.h"
#include "SecretMask.h"

namespace {

const Bytes kOwn = {0, 0, 116};
const Bytes kStrovel = {0, 125, 1};
const Bytes kKeypad = {0, 0, 5};
const Bytes kEventTarget = {0, 0, 127};

constexpr uint8_t SET = 0, GET = 1, ACK = 2, EVENT = 5;

// busmerl's events and the keypad events of these tests go from and to 2.0,
// unacknowledged.
Bytes event20(uint16_t id, uint16_t data1, uint16_t data2) {
  return eventBody(pathOf({2, 0}), pathOf({2, 0}), id, data1, data2, 1);
}
// Packet 0 of 1 with one byte, from no source object.
Bytes byteSet(const PATH& path, uint8_t value) { return setBody(path, pathOf({}), 0, 1, {value}); }
// Answered with a SET to answerPath.
Bytes getAnsweredBySet(const PATH& path, const PATH& answerPath) { return getBody(path, answerPath, 0, 0); }

// The next EVENT frame on a side, as {target..., body...}.
Bytes nextEvent(FrameReader& side, int timeoutMs) { return side.nextOfType(EVENT, timeoutMs); }

class BusmerlProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BusmerlHarness::programBuilt())
        << "the busmerl program is not built: " << BusmerlHarness::programPath();
  }
  void startDefault() {
    ASSERT_TRUE(busmerl_.start({"--routerIp", "127.0.0.1"})) << busmerl_.out() << busmerl_.err();
  }
  BusmerlHarness busmerl_;
};

TEST_F(BusmerlProgram, PrintsTheBannerAndEchoesItsOptions) {
  ASSERT_TRUE(busmerl_.start({"--debugStream", "capp,cquilraw=s", "--debugStream", "nosuch=e",
                              "--controllerId", "0", "--other", "x", "--routerIp",
                              "127.0.0.1"}));
  const std::string stars(60, '*');
  const std::string expected = "\n" + stars +
                               "\n***   O brave new world that hath such programs in it    ***\n" +
                               stars + "\n\n" +
                               "debugStream      = capp=s\n"
                               "debugStream      = cquilraw=s\n"
                               "controllerId       = 0\n"
                               "rtrIPAddress       = 127.0.0.1\n"
                               "\n" +
                               std::string(35, '*') + "\n";
  std::string out = busmerl_.out();
  EXPECT_EQ(expected, out.substr(0, expected.size())) << out;
  EXPECT_NE(std::string::npos, busmerl_.err().find("unknown stream nosuch=e\n")) << busmerl_.err();
  EXPECT_NE(std::string::npos, out.find("CQuilIoRawSocketSerial::CQuilIoRawSocketSerial()"))
      << "capp goes to standard output";
}

TEST_F(BusmerlProgram, RelaysFramesForOtherDevicesUnchanged) {
  startDefault();
  // A keypad event with a 0xF7 in its body, from the bus to strovel.
  Bytes event = quilFrame(kStrovel, kKeypad, EVENT, event20(495, 0xF7, 0));
  busmerl_.writeBus(event);
  EXPECT_EQ(event, busmerl_.link().next(2000));
  // A SET from strovel to a keypad, onto the bus.
  Bytes set = quilFrame(kKeypad, kStrovel, SET, byteSet(pathOf({1, 1}), 0xF0));
  busmerl_.writeLink(set);
  EXPECT_EQ(set, busmerl_.bus().next(2000));
  EXPECT_TRUE(busmerl_.link().next(200).empty()) << "nothing goes back";
}

// The bytes as the packet trace writes them: two lowercase hex digits each.
std::string hexOf(const std::string& text) {
  std::string hex;
  char pair[3];
  for (unsigned char byte : text) {
    snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// A keypad's write of the Wi-Fi pass phrase to strovel, and a write into a
// secret leaf from strovel's side, pass unchanged, while busmerl's packet
// dumps show the mask in place of the value.
TEST_F(BusmerlProgram, PacketDumpsShowAWriteIntoASecretLeafAsTheMask) {
  ASSERT_TRUE(busmerl_.start({"--debugStream", "cpkt,cpktascii=s", "--routerIp", "127.0.0.1"}))
      << busmerl_.out() << busmerl_.err();
  const std::string secret = "Sesame-42!";
  const Bytes data(secret.begin(), secret.end());
  const Bytes fromKeypad = quilFrame(kStrovel, kKeypad, SET,
                                     setBody(pathOf({6, 6, 7, 3, 0, 3}), pathOf({}), 0, 1, data));
  busmerl_.writeBus(fromKeypad);
  EXPECT_EQ(fromKeypad, busmerl_.link().next(2000));
  const Bytes fromStrovel = quilFrame(kKeypad, kStrovel, SET,
                                      setBody(pathOf({6, 3, 7, 8, 0, 1}), pathOf({}), 0, 1, data));
  busmerl_.writeLink(fromStrovel);
  EXPECT_EQ(fromStrovel, busmerl_.bus().next(2000));

  const std::string mask = hexOf(SecretMask::kMask);
  ASSERT_TRUE(busmerl_.outShows("tx set   : ", 2000)) << busmerl_.out();
  ASSERT_TRUE(busmerl_.outShows("rx set   : ", 2000)) << busmerl_.out();
  const std::string out = busmerl_.out();
  EXPECT_EQ(std::string::npos, out.find(hexOf(secret))) << out;
  EXPECT_EQ(std::string::npos, out.find(secret)) << out;
  const size_t first = out.find(mask);
  ASSERT_NE(std::string::npos, first) << out;
  EXPECT_NE(std::string::npos, out.find(mask, first + 1)) << "both writes masked:\n" << out;
}

TEST_F(BusmerlProgram, AnswersAGetOfItsOwnObjectOnTheSideItCameFrom) {
  startDefault();
  for (int side = 0; side < 2; ++side) {
    const Bytes& asker = side == 0 ? kKeypad : kStrovel;
    Bytes get = quilFrame(kOwn, asker, GET, getAnsweredBySet(pathOf({0, 0}), pathOf({1, 1})));
    side == 0 ? busmerl_.writeBus(get) : busmerl_.writeLink(get);
    FrameReader& reader = side == 0 ? busmerl_.bus() : busmerl_.link();
    Bytes answer = reader.nextOfType(SET, 2000);
    ASSERT_FALSE(answer.empty()) << "side " << side;
    EXPECT_EQ(Bytes(asker.begin(), asker.end()), Bytes(answer.begin() + 1, answer.begin() + 4));
    EXPECT_EQ(kOwn, Bytes(answer.begin() + 4, answer.begin() + 7));
    Bytes body = quilBody(answer);
    const std::string text(body.begin(), body.end());
    EXPECT_NE(std::string::npos, text.find(std::string("Orvalin-N6\0\0", 12))) << side;
  }
}

// The hardware-address object comes from ifconfig, run once however many
// bytes the answer holds and however many GETs follow: each run holds up the
// loop.
TEST_F(BusmerlProgram, IfconfigRunsOnceForTheHardwareAddress) {
  startDefault();
  const std::string ifconfig = busmerl_.root().path() + "/sbin/ifconfig";
  std::filesystem::create_directories(busmerl_.root().path() + "/sbin");
  busmerl_.root().write("/sbin/ifconfig",
                        "#!/bin/sh\n"
                        "echo run >> \"$DEVICE_ROOT/ifconfig-runs\"\n"
                        "echo 'eth0      Link encap:Ethernet  HWaddr 00-1A-2b-3C-4d-5E  '\n");
  ASSERT_EQ(chmod(ifconfig.c_str(), 0755), 0);
  const std::string address = std::string("00:1A:2b:3C:4d:5E") + '\0';
  for (int request = 1; request <= 3; ++request) {
    busmerl_.writeLink(
        quilFrame(kOwn, kStrovel, GET, getAnsweredBySet(pathOf({6, 6, 1, 1, 2}), pathOf({1, 1}))));
    Bytes answer = busmerl_.link().nextOfType(SET, 2000);
    ASSERT_FALSE(answer.empty()) << "request " << request;
    Bytes body = quilBody(answer);
    EXPECT_NE(std::string(body.begin(), body.end()).find(address), std::string::npos);
    EXPECT_EQ(busmerl_.root().read("/ifconfig-runs"), "run\n") << "request " << request;
    busmerl_.writeLink(quilFrame(kOwn, kStrovel, ACK, {2}));  // the answer arrived
  }
}

// Whatever this process starts while one lives has the signal ignored, as a
// parent that ignores it leaves it: an ignored disposition survives exec.
class StartedIgnoring {
 public:
  explicit StartedIgnoring(int signalNumber) : signalNumber_(signalNumber) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(signalNumber_, &ignore, &before_);
  }
  ~StartedIgnoring() { sigaction(signalNumber_, &before_, nullptr); }

 private:
  int signalNumber_;
  struct sigaction before_ = {};
};

// With SIGCHLD ignored the kernel would collect ifconfig itself and the read
// would find no child to collect: busmerl takes its children back at start.
TEST_F(BusmerlProgram, ReadsTheHardwareAddressWhenStartedWithChildrenIgnored) {
  {
    const StartedIgnoring children(SIGCHLD);
    startDefault();
  }
  std::filesystem::create_directories(busmerl_.root().path() + "/sbin");
  busmerl_.root().write("/sbin/ifconfig",
                        "#!/bin/sh\n"
                        "echo 'eth0      Link encap:Ethernet  HWaddr 00:1A:2B:3C:4D:5E'\n");
  ASSERT_EQ(chmod((busmerl_.root().path() + "/sbin/ifconfig").c_str(), 0755), 0);
  busmerl_.writeLink(
      quilFrame(kOwn, kStrovel, GET, getAnsweredBySet(pathOf({6, 6, 1, 1, 2}), pathOf({1, 1}))));
  const Bytes answer = busmerl_.link().nextOfType(SET, 5000);
  ASSERT_FALSE(answer.empty());
  const Bytes body = quilBody(answer);
  EXPECT_NE(std::string(body.begin(), body.end()).find(std::string("00:1A:2B:3C:4D:5E") + '\0'),
            std::string::npos);
}

// ifconfig runs as a child of the loop: while it runs (here until the test
// lets it end, and then it fails, as where there is no eth0) busmerl answers
// everyone else and relays for them. The askers of the address share that
// one run and are answered when it ends; a failure is tried again only after
// a pause, and meanwhile the address is answered at once, as zeros.
TEST_F(BusmerlProgram, AHardwareAddressReadHoldsNobodyUp) {
  startDefault();
  std::filesystem::create_directories(busmerl_.root().path() + "/sbin");
  const std::string ifconfig = busmerl_.root().path() + "/sbin/ifconfig";
  busmerl_.root().write("/sbin/ifconfig",
                        "#!/bin/sh\n"
                        "echo run >> \"$DEVICE_ROOT/ifconfig-runs\"\n"
                        "while [ ! -e \"$DEVICE_ROOT/release\" ]; do sleep 0.02; done\n"
                        "exit 1\n");
  ASSERT_EQ(chmod(ifconfig.c_str(), 0755), 0);
  const Bytes askAddress = getAnsweredBySet(pathOf({6, 6, 1, 1, 2}), pathOf({1, 1}));
  constexpr uint8_t kFirstAsker = 10, kAskers = 10;
  for (uint8_t asker = kFirstAsker; asker < kFirstAsker + kAskers; ++asker)
    busmerl_.writeBus(quilFrame(kOwn, {0, 0, asker}, GET, askAddress));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (busmerl_.root().read("/ifconfig-runs").empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(busmerl_.root().read("/ifconfig-runs"), "run\n");

  // Another device is answered, and its frame to strovel relayed, while
  // ifconfig runs.
  busmerl_.writeBus(
      quilFrame(kOwn, kKeypad, GET, getAnsweredBySet(pathOf({0, 0}), pathOf({1, 1}))));
  Bytes answer = busmerl_.bus().nextOfType(SET, 3000);
  ASSERT_FALSE(answer.empty()) << "the other device's GET waited for ifconfig";
  EXPECT_EQ(kKeypad, Bytes(answer.begin() + 1, answer.begin() + 4));
  busmerl_.writeBus(quilFrame(kOwn, kKeypad, ACK, {2}));
  const Bytes event = quilFrame(kStrovel, kKeypad, EVENT, event20(495, 1, 0));
  busmerl_.writeBus(event);
  EXPECT_EQ(event, busmerl_.link().next(3000)) << "the relay waited for ifconfig";

  busmerl_.root().write("/release", "");
  const std::string zeros = std::string("00:00:00:00:00:00") + '\0';
  std::vector<uint8_t> answered;
  for (int count = 0; count < kAskers; ++count) {
    answer = busmerl_.bus().nextOfType(SET, 3000);
    ASSERT_FALSE(answer.empty()) << count << " askers answered";
    const Bytes body = quilBody(answer);
    EXPECT_NE(std::string(body.begin(), body.end()).find(zeros), std::string::npos);
    answered.push_back(answer[3]);
    busmerl_.writeBus(quilFrame(kOwn, {0, 0, answer[3]}, ACK, {2}));
  }
  std::sort(answered.begin(), answered.end());
  for (uint8_t i = 0; i < kAskers; ++i) EXPECT_EQ(answered[i], kFirstAsker + i);

  busmerl_.writeBus(quilFrame(kOwn, {0, 0, kFirstAsker}, GET, askAddress));
  answer = busmerl_.bus().nextOfType(SET, 3000);
  ASSERT_FALSE(answer.empty());
  const Bytes body = quilBody(answer);
  EXPECT_NE(std::string(body.begin(), body.end()).find(zeros), std::string::npos);
  EXPECT_EQ(busmerl_.root().read("/ifconfig-runs"), "run\n") << "tried again at once";
}

TEST_F(BusmerlProgram, FactoryButtonPressAndReleaseReportEvent501) {
  startDefault();
  busmerl_.root().setGpio(92, "1");
  Bytes press = nextEvent(busmerl_.link(), 2000);
  ASSERT_FALSE(press.empty());
  EXPECT_EQ(quilFrame(kEventTarget, kOwn, EVENT, event20(501, 0, 1)), press);
  busmerl_.root().setGpio(92, "0");
  EXPECT_EQ(quilFrame(kEventTarget, kOwn, EVENT, event20(501, 0, 0)),
            nextEvent(busmerl_.link(), 2000));
}

TEST_F(BusmerlProgram, SensedInputReportsEvent185) {
  startDefault();
  busmerl_.root().setGpio(104, "0");  // signal present on input 1
  busmerl_.writeLink(quilFrame(kOwn, kStrovel, SET, byteSet(pathOf({6, 3, 4, 1, 2}), 1)));
  // 5 polls of 250 ms.
  EXPECT_EQ(quilFrame(kEventTarget, kOwn, EVENT, event20(185, 1, 1)),
            nextEvent(busmerl_.link(), 3000));
}

TEST_F(BusmerlProgram, AddressAssignmentWritesTheTelegramAndReportsEvent339) {
  startDefault();
  busmerl_.writeLink(quilFrame(kOwn, kStrovel, SET, byteSet(pathOf({6, 1, 1, 2}), 1)));
  EXPECT_EQ(quilFrame(kEventTarget, kOwn, EVENT, event20(339, 0, 0)),
            nextEvent(busmerl_.link(), 3000));
  ASSERT_EQ(1u, busmerl_.telegrams().size());
  EXPECT_EQ((Bytes{91, 0, 0, 35}), busmerl_.telegrams()[0]);
}

TEST_F(BusmerlProgram, SurvivesThePowerSignalsAndStopsWhenStrovelGoesAway) {
  ASSERT_NO_FATAL_FAILURE(startDefault());
  ASSERT_TRUE(busmerl_.signal(SIGRTMIN));
  ASSERT_TRUE(busmerl_.signal(SIGRTMIN + 1));
  Bytes event = quilFrame(kStrovel, kKeypad, EVENT, event20(495, 0, 0));
  busmerl_.writeBus(event);
  EXPECT_EQ(event, busmerl_.link().next(2000)) << "still relaying";
  EXPECT_FALSE(busmerl_.waitForExit(100));

  busmerl_.closeLink();
  ASSERT_TRUE(busmerl_.waitForExit(3000));
  EXPECT_EQ(SIGABRT, busmerl_.exitSignal());
  std::string err = busmerl_.err();
  EXPECT_NE(std::string::npos, err.find("+- DieError ")) << err;
  EXPECT_NE(std::string::npos, err.find("QuilIORawSocket lost connection")) << err;
}

TEST_F(BusmerlProgram, ControllerIdGivesTheOwnAddress) {
  ASSERT_TRUE(busmerl_.start({"--controllerId", "3", "--routerIp", "127.0.0.1"}));
  const Bytes own3 = {3, 0, 116};
  busmerl_.writeBus(quilFrame(own3, kKeypad, GET, getAnsweredBySet(pathOf({0, 4}), pathOf({1, 1}))));
  Bytes answer = busmerl_.bus().nextOfType(SET, 2000);
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(own3, Bytes(answer.begin() + 4, answer.begin() + 7));
  Bytes body = quilBody(answer);
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(20, body.back()) << "object 0.4";
}

}  // namespace

namespace {

// Writes every byte, however the descriptor takes them; gives up once the
// reader took nothing for a few seconds or stop is set.
void writeFully(int fd, const Bytes& bytes, const std::atomic<bool>& stop) {
  size_t done = 0;
  int idleMs = 0;
  while (done < bytes.size() && !stop && idleMs < 5000) {
    pollfd entry = {fd, POLLOUT, 0};
    if (poll(&entry, 1, 100) <= 0) {
      idleMs += 100;
      continue;
    }
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      idleMs = 0;
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

// Writes what the descriptor takes now, without waiting; the rest stays.
void writeWhatFits(int fd, Bytes& pending) {
  while (!pending.empty()) {
    ssize_t n = send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) n = write(fd, pending.data(), pending.size());
    if (n <= 0) return;
    pending.erase(pending.begin(), pending.begin() + n);
  }
}

// A burst of GETs for object 0.4 from one asker, written in one go by a
// thread while the test reads the answers. A peer acknowledges each answer;
// its acknowledgements follow the burst on the same stream, as far as the
// stream takes them between two answers read: a peer that stopped reading
// to write would leave busmerl no room for its answers.
int answeredBurst(BusmerlHarness& busmerl, bool onTheBus, const Bytes& asker, int count) {
  const Bytes get = quilFrame(kOwn, asker, GET, getAnsweredBySet(pathOf({0, 4}), pathOf({1, 1})));
  Bytes burst;
  burst.reserve(get.size() * count);
  for (int i = 0; i < count; ++i) burst.insert(burst.end(), get.begin(), get.end());
  const int fd = onTheBus ? busmerl.busFd() : busmerl.linkFd();
  FrameReader& answers = onTheBus ? busmerl.bus() : busmerl.link();
  const Bytes ack = quilFrame(kOwn, asker, ACK, {2});
  std::atomic<bool> written{false};
  std::atomic<bool> stop{false};
  // A blocking write to a terminal waits until all of it went: the writer
  // must be able to give up when busmerl stops reading.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::thread writer([&] {
    writeFully(fd, burst, stop);
    written = true;
  });
  int answered = 0;
  int acknowledged = 0;
  Bytes owed;  // acknowledgements not yet written
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    Bytes answer = answers.nextOfType(SET, 3000);
    if (answer.empty()) break;
    Bytes body = quilBody(answer);
    if (body.empty() || body.back() != 20) break;
    ++answered;
    // Once the burst is out, the peer's acknowledgements may follow it.
    if (written) {
      for (; acknowledged < answered; ++acknowledged)
        owed.insert(owed.end(), ack.begin(), ack.end());
      writeWhatFits(fd, owed);
    }
    if (answered == count) break;
  }
  stop = true;
  writer.join();
  fcntl(fd, F_SETFL, flags);
  return answered;
}

TEST_F(BusmerlProgram, AnswersEveryGetOfABurstOnTheLink) {
  startDefault();
  constexpr int kGets = 30000;
  EXPECT_EQ(kGets, answeredBurst(busmerl_, false, kStrovel, kGets));
  EXPECT_FALSE(busmerl_.waitForExit(0)) << busmerl_.err();
  // Still answering and relaying.
  Bytes event = quilFrame(kStrovel, kKeypad, EVENT, event20(495, 0, 0));
  busmerl_.writeBus(event);
  EXPECT_EQ(event, busmerl_.link().nextOfType(EVENT, 2000));
}

TEST_F(BusmerlProgram, AnswersEveryGetOfABurstOnTheBus) {
  startDefault();
  constexpr int kGets = 5000;
  const Bytes keypad81 = {0, 0, 81};
  EXPECT_EQ(kGets, answeredBurst(busmerl_, true, keypad81, kGets));
  EXPECT_FALSE(busmerl_.waitForExit(0)) << busmerl_.err();
}

// How long busmerl's threads and the test's have waited for a processor so
// far: a time between two frames less its growth is the time that a loaded
// machine did not stretch.
double processorWaitOfBoth(const BusmerlHarness& busmerl) {
  return processorWaitMs(busmerl.pid()) + processorWaitMs(getpid());
}

// A keypad that keeps asking and never acknowledges the answers holds one
// transaction after the other; the frames of other keypads pass on at once.
TEST_F(BusmerlProgram, SilentKeypadDelaysNoOtherFrame) {
  startDefault();
  const Bytes silent = {0, 0, 81};
  const Bytes get = quilFrame(kOwn, silent, GET, getAnsweredBySet(pathOf({0, 4}), pathOf({1, 1})));
  double worstMs = 0;
  for (int i = 0; i < 15; ++i) {  // 3 s at 5 GETs a second
    busmerl_.writeBus(get);
    usleep(100000);
    Bytes event = quilFrame(kStrovel, kKeypad, EVENT, event20(495, static_cast<uint16_t>(i), 0));
    const double waited = processorWaitOfBoth(busmerl_);
    const auto sent = std::chrono::steady_clock::now();
    busmerl_.writeBus(event);
    ASSERT_EQ(event, busmerl_.link().nextOfType(EVENT, 5000)) << i;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - sent;
    worstMs = std::max(worstMs, took.count() - (processorWaitOfBoth(busmerl_) - waited));
    usleep(100000);
  }
  EXPECT_LT(worstMs, 400) << "an event waited behind the silent keypad's answers";
}

// The answers busmerl sends on the bus, read as they come: the silent
// asker's by the request they answer (the second level of their PATH), and
// the time the probing device's answer came.
class BusAnswers {
 public:
  BusAnswers(FrameReader& bus, const Bytes& silent, const Bytes& prober)
      : bus_(bus), silent_(toAddress(silent)), prober_(toAddress(prober)) {}
  // Waits for the prober's next answer: true when it came within timeoutMs.
  bool proberAnswered(int timeoutMs) {
    return readUntil(timeoutMs, [&] { return proberAnswers_ > proberSeen_; }) && ++proberSeen_ > 0;
  }
  // Waits until the silent asker got the answer to request (or a later one).
  bool silentAnswered(int request, int timeoutMs) {
    return readUntil(timeoutMs, [&] { return lastSilent_ >= request; });
  }
  int lastSilent() const { return lastSilent_; }

 private:
  static QuilAddress toAddress(const Bytes& b) { return {b[0], b[1], b[2]}; }
  template <typename Done>
  bool readUntil(int timeoutMs, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const Bytes wire = bus_.nextOfType(SET, static_cast<int>(left.count()));
      if (wire.empty()) return false;
      const WireFrame frame = decodeFrame(wire.data(), wire.size());
      if (frame.target == prober_) ++proberAnswers_;
      if (frame.target == silent_) {
        const SetFields set = parseSetBody(frame.body);
        lastSilent_ = std::max(lastSilent_, static_cast<int>(set.destination.levels[1]));
      }
    }
    return true;
  }
  FrameReader& bus_;
  QuilAddress silent_, prober_;
  int proberAnswers_ = 0, proberSeen_ = 0;
  int lastSilent_ = -1;
};

// A device that asks busmerl 20 times at once and never acknowledges an
// answer holds up no other device's request: each of its answers waits apart
// for its slot, for at most the slot wait, and then takes that slot over,
// while the same GET from another device is answered at once, again and
// again while the silent one's answers go out.
TEST_F(BusmerlProgram, SilentAskerDelaysNoOtherDevicesRequest) {
  startDefault();
  const Bytes silent = {0, 3, 7};
  const Bytes device = {0, 0, 80};
  constexpr int kGets = 20;
  constexpr int kTakeOvers = 2;  // the probes run until the third answer went out
  constexpr long long kBoundMs = 100;
  constexpr int kAnswerWaitMs = 5000;  // the slot wait is a second; a loaded machine
  Bytes gets;
  for (int i = 0; i < kGets; ++i) {
    const Bytes get = quilFrame(
        kOwn, silent, GET, getAnsweredBySet(pathOf({0, 4}), pathOf({1, static_cast<uint8_t>(i)})));
    gets.insert(gets.end(), get.begin(), get.end());
  }
  busmerl_.writeBus(gets);
  BusAnswers answers(busmerl_.bus(), silent, device);
  ASSERT_TRUE(answers.silentAnswered(0, kAnswerWaitMs)) << busmerl_.err();

  // The other device is live: it acknowledges each answer.
  const Bytes probe =
      quilFrame(kOwn, device, GET, getAnsweredBySet(pathOf({0, 4}), pathOf({1, 1})));
  const Bytes acknowledgement = quilFrame(kOwn, device, ACK, {2});
  // The time to the answer, less the time it waited for a processor.
  auto probeMs = [&] {
    const double waited = processorWaitOfBoth(busmerl_);
    const auto sent = std::chrono::steady_clock::now();
    busmerl_.writeBus(probe);
    if (!answers.proberAnswered(kAnswerWaitMs)) return static_cast<long long>(kAnswerWaitMs);
    const auto answered = std::chrono::steady_clock::now();
    const double loadMs = processorWaitOfBoth(busmerl_) - waited;
    busmerl_.writeBus(acknowledgement);
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(answered - sent).count() - loadMs);
  };
  int probes = 0;
  while (answers.lastSilent() < kTakeOvers) {
    // A delay that slips past the count of waits for a processor: a late
    // answer is asked for once more at once; a held-up loop shows in both.
    const long long first = probeMs();
    if (first >= kBoundMs) {
      EXPECT_LT(probeMs(), kBoundMs) << "probe " << probes << " after " << first << " ms";
    }
    ++probes;
    // Reads the bus until the silent asker's next answer, or a probe's time.
    answers.silentAnswered(answers.lastSilent() + 1, static_cast<int>(kBoundMs));
    ASSERT_LT(probes, kGets * 5) << "the silent asker's answers stopped at "
                                 << answers.lastSilent();
  }
  EXPECT_FALSE(busmerl_.waitForExit(0)) << busmerl_.err();
}

}  // namespace

namespace {

// Link traffic no well-behaved strovel sends: frames with random bodies,
// frames longer than any buffer, escapes only, bad checksums, SETs with
// hostile fields, and a dozen askers that hold busmerl's answers for as long
// as they may (ACK kinds 8 and 11).
Bytes hostileLinkTraffic() {
  std::mt19937 random(27);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  Bytes flood;
  auto add = [&](const Bytes& bytes) { flood.insert(flood.end(), bytes.begin(), bytes.end()); };
  for (int i = 0; i < 200; ++i) {
    Bytes body(random() % 40);
    for (uint8_t& b : body) b = byte();
    const Bytes target = i % 4 ? kOwn : Bytes{0, 0, static_cast<uint8_t>(byte() & 0x7F)};
    add(quilFrame(target, kStrovel, static_cast<uint8_t>(random() % 8), body));
  }
  Bytes oversized = {0xF0, 0, 0, 116, 0, 125, 1, SET};
  oversized.resize(3000, 0x11);
  oversized.push_back(0xF7);
  add(oversized);
  Bytes escapes = {0xF0};
  escapes.resize(600, 0xF1);
  escapes.push_back(0xF7);
  add(escapes);
  Bytes badChecksum = quilFrame(kOwn, kStrovel, GET, getAnsweredBySet(pathOf({0, 4}), pathOf({1, 1})));
  badChecksum[badChecksum.size() - 2] ^= 0x01;
  add(badChecksum);
  for (uint16_t packet : {0, 1, 0xFFFF}) {
    Bytes body = quilPath({1, 1});
    Bytes source = quilPath({});
    body.insert(body.end(), source.begin(), source.end());
    for (uint16_t v : {packet, uint16_t(2), uint16_t(0xFFFF)}) {
      Bytes word = quilU16(v);
      body.insert(body.end(), word.begin(), word.end());
    }
    body.push_back(0x55);
    add(quilFrame(kOwn, kStrovel, SET, body));
  }
  for (uint8_t asker = 1; asker <= 12; ++asker) {
    const Bytes source = {0, 125, asker};
    add(quilFrame(kOwn, source, GET, getAnsweredBySet(pathOf({0, 4}), pathOf({1, 1}))));
    add(asker % 2 ? quilFrame(kOwn, source, ACK, {8})
                  : quilFrame(kOwn, source, ACK, {11, 0xFF, 0xFF, 0xFF, 0xFF}));
  }
  return flood;
}

TEST_F(BusmerlProgram, RelaysFromTheBusAtOnceAfterHostileLinkTraffic) {
  startDefault();
  busmerl_.writeLink(hostileLinkTraffic());
  // Once this is relayed, busmerl has read everything before it. (Answers
  // may wait: the askers hold all ten transaction slots.)
  const Bytes marker = quilFrame(kKeypad, kStrovel, SET, byteSet(pathOf({1, 1}), 0x42));
  busmerl_.writeLink(marker);
  for (;;) {
    Bytes relayed = busmerl_.bus().next(5000);
    ASSERT_FALSE(relayed.empty()) << "the flood was not read" << busmerl_.err();
    if (relayed == marker) break;
  }
  for (uint16_t i = 0; i < 3; ++i) {
    Bytes event = quilFrame(kStrovel, kKeypad, EVENT, event20(495, i, 0));
    busmerl_.writeBus(event);
    EXPECT_EQ(event, busmerl_.link().nextOfType(EVENT, 500)) << i;
  }
  EXPECT_FALSE(busmerl_.waitForExit(0)) << busmerl_.err();
}

}  // namespace
