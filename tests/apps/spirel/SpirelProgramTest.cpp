// The spirel program as a whole on the simulated module (sim/spirel): fixed
// ports 9680 and 9681, so these tests hold the moduleport lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DeviceRoot.h"
#include "ProgramTestUtil.h"
#include "Spirel.h"
#include "SpirelHarness.h"

namespace {

constexpr int kModulePort = 9680;
// How long an exchange with spirel and the module stand-in may take before
// the test gives up on it: far above what it takes (milliseconds), as under
// the sanitizers on two loaded processors the first ones took over 3 s.
constexpr int kExchangeWaitMs = 20000;

// A client that stops reading: a small receive buffer, so the connection
// backs up soon.
constexpr int kSmallReceiveBuffer = 4096;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// True when the peer has closed the connection (end of stream or reset)
// within the time; what it sent before is discarded.
bool closedByPeer(int fd, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    receiveBytes(fd, 1 << 20, 50);
    uint8_t byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    if (nowMs() >= deadline) return false;
  }
}

// Whether the bytes come within the time, whatever comes before them.
bool receivesWithin(int fd, const Bytes& wanted, int timeoutMs) {
  const long long deadline = nowMs() + timeoutMs;
  Bytes received;
  for (;;) {
    const Bytes more = receiveBytes(fd, 4096, 50);
    received.insert(received.end(), more.begin(), more.end());
    if (std::search(received.begin(), received.end(), wanted.begin(), wanted.end()) !=
        received.end())
      return true;
    if (nowMs() >= deadline) return false;
  }
}

bool hasBytesWaiting(int fd) {
  uint8_t byte = 0;
  return recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0;
}

class SpirelProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SpirelProcess::programBuilt()) << "the spirel program is not built";
  }
  void TearDown() override {
    for (int fd : clients_) close(fd);
  }
  void startModules(const std::string& modules) {
    module_ = std::make_unique<ModuleStandIn>(root_.path(), modules);
    ASSERT_TRUE(module_->ready());
  }
  // Starts spirel and connects a client once module 0's port listens.
  int startWithClient(std::vector<std::string> options) {
    spirel_.start(options);
    return client();
  }
  int client(int port = kModulePort) {
    int fd = connectClient(port, 5000);
    if (fd >= 0) clients_.push_back(fd);
    return fd;
  }
  std::string rx(const Bytes& packet) { return "rx 0 " + hexText(packet); }
  // A client connected now is served: its packet reaches the module and
  // the module's message reaches it.
  void expectServedClient() {
    int fd = client();
    ASSERT_GE(fd, 0);
    sendExpectingPackets(fd, {0x00, 0x0A, 0xFF}, {{0x00, 0x0A, 0xFF}});
    module_->command("msg 0 05 0b ff");
    EXPECT_EQ((Bytes{0x05, 0x0B, 0xFF}), receiveBytes(fd, 3, kExchangeWaitMs));
  }
  // Sends module 0's stand-in the command and returns once the stand-in has
  // taken it: it takes its commands in order, so an answer to a query sent
  // after it shows that. A switch spirel's next step relies on is then in
  // place before that step, however late a loaded machine lets the stand-in
  // read.
  void commandTaken(const std::string& line) {
    module_->command(line);
    const std::string query = "entry taken:" + line;
    module_->command("module 0 " + query);
    const std::string answer = "module 0: ERR no " + query;
    ASSERT_EQ(answer, module_->take(answer, kExchangeWaitMs));
  }
  // Waits for the text on spirel's standard error while the stand-in's
  // reports are read, so that it never waits on them.
  bool errShowsWhileDraining(const std::string& text, int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    while (!spirel_.errShows(text, 50)) {
      module_->lines(0);
      if (nowMs() >= deadline) return false;
    }
    return true;
  }
  // Waits until the text stands on spirel's standard error this many times,
  // reading the stand-in's reports meanwhile.
  bool errShowsTimes(const std::string& text, int times, int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
      if (module_) module_->lines(0);
      const std::string err = spirel_.err();
      int count = 0;
      for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
        ++count;
      if (count >= times) return true;
      if (nowMs() >= deadline) return false;
      usleep(10000);
    }
  }
  // Waits until module 0's request line reads the level ('0' or '1').
  bool requestLineReads(char level, int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    while (root_.read("/sys/class/gpio/gpio102/value").substr(0, 1) != std::string(1, level)) {
      if (nowMs() >= deadline) return false;
      usleep(10000);
    }
    return true;
  }
  // spirel has ended for its lost module 0: the lost-module status, the
  // device's line and then its own last line on standard error, and the
  // client's connection closed.
  void expectEndedForALostDevice(int fd) {
    int status = 0;
    ASSERT_TRUE(spirel_.waitForExit(kExchangeWaitMs, &status))
        << "still running on a closed device";
    EXPECT_EQ(SPIREL_EXIT_MODULE_LOST, status);
    const std::string err = spirel_.err();
    EXPECT_TRUE(contains(err, "SpirelPort 0: device " + root_.path() +
                                  "/dev/spidev1.0 cannot be read (" + strerror(EIO) +
                                  "), the module is lost\n"))
        << err;
    const std::string last = "spirel: a module's device failed, stopping\n";
    EXPECT_EQ(last, err.substr(err.size() - std::min(err.size(), last.size()))) << err;
    EXPECT_TRUE(closedByPeer(fd, kExchangeWaitMs));
  }
  // The power-up's restart of the lost module is said neither to have
  // succeeded nor to have failed: spirel ends for the lost module instead.
  void expectNoRestartOutcome() {
    const std::string err = spirel_.err();
    EXPECT_FALSE(contains(err, "Bridgeco modules ready")) << err;
    EXPECT_FALSE(contains(err, "Bridgeco module restart failed")) << err;
  }
  // Starts spirel with a client of module 0 (the last in clients_) and
  // powers the board down while the module holds its request line high, as
  // the line stays once the stand-in has gone: a power-up's restart then
  // begins with a purge, which reads the device at once, and would go on
  // for minutes.
  void powerDownWithTheRequestLineHeld() {
    startModules("0");
    ASSERT_GE(startWithClient({"--debugStream", "cspipwr=e"}), 0);
    module_->command("hold 0 1");
    ASSERT_TRUE(requestLineReads('1', kExchangeWaitMs));
    ASSERT_TRUE(spirel_.signal(SIGRTMIN + 1));
    ASSERT_TRUE(errShowsTimes("Powering down Bridgeco modules\n", 1, kExchangeWaitMs))
        << spirel_.err();
  }
  // Sends the bytes in one segment; module 0 must receive these packets.
  void sendExpectingPackets(int fd, const Bytes& segment, const std::vector<Bytes>& packets) {
    ASSERT_TRUE(sendAll(fd, segment));
    for (const Bytes& packet : packets)
      EXPECT_EQ(rx(packet), module_->take("rx 0", kExchangeWaitMs));
  }

  DeviceRoot root_;
  std::unique_ptr<ModuleStandIn> module_;
  SpirelProcess spirel_{root_.path()};
  std::vector<int> clients_;
};

TEST_F(SpirelProgram, ListensOnEveryModulePortAndRunsOnAfterAnUnknownStream) {
  startModules("0,1");
  spirel_.start({"--numspidevs", "2", "--debugStream", "nosuch=e", "--term", "x"});
  EXPECT_GE(client(9680), 0);
  EXPECT_GE(client(9681), 0);
  EXPECT_TRUE(spirel_.errShows("unknown stream nosuch=e\n", 1000)) << spirel_.err();
  // The second module has no request line: its line ends, so the next one
  // starts on a line of its own.
  EXPECT_TRUE(spirel_.errShows("ERROR: GPIO_SPI_Init - invalid hwId:1\n", 1000)) << spirel_.err();
  EXPECT_FALSE(spirel_.waitForExit(100, nullptr)) << "still running";
}

TEST_F(SpirelProgram, AMissingSecondDeviceEndsStartUpBeforeAnyPortListens) {
  startModules("0");
  spirel_.start({"--numspidevs", "2", "--debugStream", "cstrmbc=e", "--debugStream", "capp=e"});
  int status = 0;
  ASSERT_TRUE(spirel_.waitForExit(5000, &status));
  EXPECT_EQ(1, status);
  const std::string err = spirel_.err();
  EXPECT_NE(std::string::npos,
            err.find("SPI_PORT_Init: Could not open " + root_.path() + "/dev/spidev1.1"))
      << err;
  EXPECT_EQ(std::string::npos, err.find("CRawSocketServer::CRawSocketServer()")) << err;
  EXPECT_LT(connectClient(kModulePort, 0), 0);
}

TEST_F(SpirelProgram, ClientPacketsReachTheModuleWholeWhateverTheSegments) {
  startModules("0");
  int fd = startWithClient({"--debugStream", "cpacket=e"});
  ASSERT_GE(fd, 0);
  // Two write packets in one segment: two packets at the module.
  sendExpectingPackets(fd, {0x00, 0x02, 0xFF, 0x00, 0x04, 0xFF},
                       {{0x00, 0x02, 0xFF}, {0x00, 0x04, 0xFF}});
  // One packet over two segments arrives whole: the second is sent once
  // spirel has read the first on its own.
  ASSERT_TRUE(sendAll(fd, {0x00, 0x48}));
  ASSERT_TRUE(spirel_.errShows("CRawSocket::HandleInput(size=2) hwID=0\n", kExchangeWaitMs))
      << spirel_.err();
  ASSERT_TRUE(sendAll(fd, {0x29, 0x00, 0xFF}));
  EXPECT_EQ(rx({0x00, 0x48, 0x29, 0x00, 0xFF}), module_->take("rx 0", kExchangeWaitMs));
}

TEST_F(SpirelProgram, ModuleMessagesReachTheClientByteExact) {
  startModules("0");
  int fd = startWithClient({});
  ASSERT_GE(fd, 0);
  // A short and a long read in one segment: the module answers each at once.
  sendExpectingPackets(fd, {0x01, 0x02, 0x00, 0x00, 0xFF, 0x03, 0x04, 0x00, 0x00, 0xFF},
                       {{0x01, 0x02, 0x00, 0x00, 0xFF}, {0x03, 0x04, 0x00, 0x00, 0xFF}});
  EXPECT_EQ((Bytes{0x00, 0x02, 0x00, 0x00, 0xFF, 0x02, 0x04, 0x00, 0x00, 0xFF}),
            receiveBytes(fd, 10, kExchangeWaitMs));

  // A message of its own: request line, request word, the message.
  module_->command("msg 0 05 11 27 01 22 ff");
  EXPECT_EQ(rx({0x01, 0x00, 0x00, 0x00}), module_->take("rx 0", kExchangeWaitMs));
  EXPECT_EQ((Bytes{0x05, 0x11, 0x27, 0x01, 0x22, 0xFF}), receiveBytes(fd, 6, kExchangeWaitMs));

  // Longer than spirel's ring: it comes in pieces, every byte in order.
  module_->command("long 0 1500");
  Bytes expected(1500);
  for (int i = 0; i < 1499; ++i) expected[i] = static_cast<uint8_t>(i % 0xFE);
  expected[1499] = 0xFF;
  EXPECT_EQ(expected, receiveBytes(fd, 1500, kExchangeWaitMs));
}

// A local program that connects and reads takes none of the answers meant
// for the client that asks; once it sends, it takes them until another
// client sends again, and when it goes nothing of it is left.
TEST_F(SpirelProgram, TheClientThatSentLastReceivesTheModulesMessages) {
  startModules("0");
  int asker = startWithClient({"--debugStream", "capp=e"});
  ASSERT_GE(asker, 0);
  sendExpectingPackets(asker, {0x00, 0x07, 0xFF}, {{0x00, 0x07, 0xFF}});
  int other = client();
  ASSERT_GE(other, 0);
  // Accepted: from now on it is one of spirel's clients.
  ASSERT_TRUE(errShowsTimes("CRawSocket::CRawSocket()\n", 2, kExchangeWaitMs)) << spirel_.err();
  module_->command("msg 0 05 01 ff");
  EXPECT_EQ((Bytes{0x05, 0x01, 0xFF}), receiveBytes(asker, 3, kExchangeWaitMs));
  // A message goes to one client, in the pass that forwards it.
  EXPECT_FALSE(hasBytesWaiting(other)) << "a client that only reads takes nothing";

  // Each packet is looked for by its own bytes: the request words of the
  // messages before stand in the reports too.
  const struct {
    const char* what;
    int sender;
    int silent;
    Bytes packet;
    Bytes message;
  } turns[] = {
      {"the other client sends once", other, asker, {0x00, 0x08, 0xFF}, {0x05, 0x02, 0xFF}},
      {"the first asks again", asker, other, {0x00, 0x09, 0xFF}, {0x05, 0x03, 0xFF}},
  };
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.what);
    ASSERT_TRUE(sendAll(turn.sender, turn.packet));
    EXPECT_EQ(rx(turn.packet), module_->take(rx(turn.packet), kExchangeWaitMs));
    module_->command("msg 0 " + hexText(turn.message));
    EXPECT_EQ(turn.message, receiveBytes(turn.sender, turn.message.size(), kExchangeWaitMs));
    EXPECT_FALSE(hasBytesWaiting(turn.silent));
  }

  close(other);
  clients_.pop_back();
  // Spirel has seen it go.
  ASSERT_TRUE(spirel_.errShows("CRawSocket::~CRawSocket()\n", kExchangeWaitMs)) << spirel_.err();
  module_->command("msg 0 05 04 ff");
  EXPECT_EQ((Bytes{0x05, 0x04, 0xFF}), receiveBytes(asker, 3, kExchangeWaitMs));
}

TEST_F(SpirelProgram, AModuleThatNeverAnswersEndsSpirelWithTheTimeOutLines) {
  startModules("0");
  ASSERT_GE(startWithClient({"--debugStream", "cstrmbc=e"}), 0);
  module_->command("silent 0 1");
  module_->command("msg 0 05 ff");
  EXPECT_EQ(rx({0x01, 0x00, 0x00, 0x00}), module_->take("rx 0", kExchangeWaitMs));
  int status = 0;
  ASSERT_TRUE(spirel_.waitForExit(10000, &status));
  EXPECT_EQ(SPIREL_EXIT_MODULE_LOST, status);
  const std::string err = spirel_.err();
  EXPECT_NE(std::string::npos, err.find("SpirelPort 0: MSG_TIMEOUT\n")) << err;
  EXPECT_NE(std::string::npos, err.find("SpiSocket 0: rx TIMEOUT\n")) << err;
  EXPECT_NE(std::string::npos, err.find("pSpiSocket 0: TIMEOUT\n")) << err;
  EXPECT_TRUE(contains(err, "spirel: a module did not answer its request, stopping\n")) << err;
}

// The module's device closing (its stand-in ends) loses the module as a
// time-out does, whatever spirel is doing with the module: serving it,
// restarting it after a power-up, or beginning that restart. spirel says so
// with the debug streams off and ends, and its clients see their
// connections close.
TEST_F(SpirelProgram, AModuleDeviceThatClosesEndsSpirelWithTheLostModuleStatus) {
  startModules("0");
  int fd = startWithClient({});
  ASSERT_GE(fd, 0);
  sendExpectingPackets(fd, {0x00, 0x0A, 0xFF}, {{0x00, 0x0A, 0xFF}});
  module_->command("quit");
  expectEndedForALostDevice(fd);
}

TEST_F(SpirelProgram, AModuleDeviceThatClosesDuringItsRestartEndsSpirel) {
  ASSERT_NO_FATAL_FAILURE(powerDownWithTheRequestLineHeld());
  ASSERT_TRUE(spirel_.signal(SIGRTMIN));
  ASSERT_TRUE(errShowsTimes("Initializing Bridgeco modules\n", 1, kExchangeWaitMs))
      << spirel_.err();
  module_->command("quit");
  expectEndedForALostDevice(clients_.back());
  expectNoRestartOutcome();
}

TEST_F(SpirelProgram, AModuleDeviceThatClosedWhilePoweredDownEndsSpirelAtPowerUp) {
  ASSERT_NO_FATAL_FAILURE(powerDownWithTheRequestLineHeld());
  module_->command("quit");
  ASSERT_TRUE(spirel_.signal(SIGRTMIN));
  expectEndedForALostDevice(clients_.back());
  expectNoRestartOutcome();
}

TEST_F(SpirelProgram, PowerDownHoldsTheClientsBytesAndPowerUpRestartsWithTheInitWord) {
  startModules("0");
  int fd = startWithClient({"--debugStream", "cspipwr=e"});
  ASSERT_GE(fd, 0);
  spirel_.signal(SIGRTMIN + 1);
  ASSERT_TRUE(spirel_.errShows("Powering down Bridgeco modules\n", kExchangeWaitMs))
      << spirel_.err();
  ASSERT_TRUE(sendAll(fd, {0x00, 0x09, 0xFF}));
  EXPECT_EQ("", module_->take("rx 0", 300)) << "nothing is served while powered down";
  spirel_.signal(SIGRTMIN);
  EXPECT_EQ("init 0", module_->take("init 0", kExchangeWaitMs));
  EXPECT_TRUE(spirel_.errShows("Bridgeco modules ready\n", kExchangeWaitMs));
  const std::string err = spirel_.err();
  const size_t down = err.find("Powering down Bridgeco modules");
  const size_t up = err.find("Initializing Bridgeco modules");
  const size_t ready = err.find("Bridgeco modules ready");
  EXPECT_TRUE(down < up && up < ready) << err;
  EXPECT_NE(std::string::npos, err.find("SPI signal: " + std::to_string(SIGRTMIN + 1))) << err;
  EXPECT_EQ(rx({0x00, 0x09, 0xFF}), module_->take("rx 0 00 09", kExchangeWaitMs))
      << "served after power-up";
}

// A power-down and a power-up sent back to back wait together while a pass
// works: both are acted on, as the power cycle they are, and the module's
// link is restarted.
TEST_F(SpirelProgram, APowerCycleWithinOnePassRestartsTheModule) {
  startModules("0");
  int fd = startWithClient({"--debugStream", "cspipwr=e"});
  ASSERT_GE(fd, 0);
  spirel_.signal(SIGRTMIN + 1);
  spirel_.signal(SIGRTMIN);
  EXPECT_EQ("init 0", module_->take("init 0", kExchangeWaitMs)) << spirel_.err();
  ASSERT_TRUE(spirel_.errShows("Bridgeco modules ready\n", kExchangeWaitMs)) << spirel_.err();
  const std::string err = spirel_.err();
  const size_t down = err.find("Powering down Bridgeco modules");
  const size_t up = err.find("Initializing Bridgeco modules");
  EXPECT_TRUE(down != std::string::npos && down < up) << err;
  ASSERT_TRUE(sendAll(fd, {0x00, 0x09, 0xFF}));
  EXPECT_EQ(rx({0x00, 0x09, 0xFF}), module_->take("rx 0 00 09", kExchangeWaitMs))
      << "served after the cycle";
}

// Whether spirel has taken this many power signals and its last power line
// says the state within the time: powered once a power-up has restarted the
// modules, else powered down. Looked for often, so that the caller goes on
// soon after spirel has acted; the stand-in's reports are read meanwhile
// when it is given, so that it never waits on them.
bool takenAndPowered(const SpirelProcess& spirel, int signals, bool powered, int timeoutMs,
                     ModuleStandIn* drained = nullptr) {
  const long long deadline = nowMs() + timeoutMs;
  for (;;) {
    if (drained != nullptr) drained->lines(0);
    const std::string err = spirel.err();
    int taken = 0;
    for (size_t at = err.find("SPI signal: "); at != std::string::npos;
         at = err.find("SPI signal: ", at + 1))
      ++taken;
    const size_t down = err.rfind("Powering down Bridgeco modules\n");
    const size_t up = err.rfind("Bridgeco modules ready\n");
    const bool upLast = up != std::string::npos && (down == std::string::npos || up > down);
    const bool downLast = down != std::string::npos && !upLast;
    if (taken == signals && (powered ? upLast : downLast)) return true;
    if (nowMs() >= deadline) return false;
    usleep(1000);
  }
}

// Pairs of power signals a few ms apart: one that repeats the state the board
// is in, then one that changes it. Signals taken together can only be read
// as alternating, so a pair taken together reads as a power cycle and leaves
// the state as it was. spirel takes each signal as it comes, during its wait
// for the clients too, so the state follows the pairs' second signals; only
// a pair between whose signals spirel does not get the processor at all (on
// a loaded machine) is still taken together. Each pair goes as soon as
// spirel has acted on the one before, early in the wait that follows.
TEST_F(SpirelProgram, PowerSignalsAFewMsApartAreTakenOneByOne) {
  constexpr int kPairs = 30;
  constexpr int kTakenTogetherAtMost = 2;
  // Within one wait for the clients (20 ms), far above the time a quiet pass
  // takes.
  constexpr useconds_t kApartUs = 10000;
  startModules("0");
  // A quiet module: no message of its own makes a pass or a restart long.
  module_->command("park 0 1");
  int fd = startWithClient({"--debugStream", "cspipwr=e"});
  ASSERT_GE(fd, 0);
  int sent = 0;
  bool powered = true;
  int takenTogether = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    ASSERT_TRUE(spirel_.signal(powered ? SIGRTMIN : SIGRTMIN + 1));
    usleep(kApartUs);
    ASSERT_TRUE(spirel_.signal(powered ? SIGRTMIN + 1 : SIGRTMIN));
    sent += 2;
    if (takenAndPowered(spirel_, sent, !powered, 1000)) {
      powered = !powered;
      continue;
    }
    ++takenTogether;
    ASSERT_LE(takenTogether, kTakenTogetherAtMost) << spirel_.err();
    ASSERT_TRUE(takenAndPowered(spirel_, sent, powered, 5000)) << spirel_.err();
  }
  if (!powered) {
    ASSERT_TRUE(spirel_.signal(SIGRTMIN));
    ASSERT_TRUE(takenAndPowered(spirel_, ++sent, true, 5000)) << spirel_.err();
  }
  ASSERT_TRUE(sendAll(fd, {0x00, 0x09, 0xFF}));
  EXPECT_EQ(rx({0x00, 0x09, 0xFF}), module_->take("rx 0 00 09", 3000)) << "served at the end";
}

// Storms of power signals 0 to 5 ms apart to a live module, each begun by a
// power-up while the module holds a message: its restart purges and then
// pauses 2 s, as it does whenever a power-down came before spirel had
// fetched the page the module sends for a power-up's init word. The
// signals are taken meanwhile, so spirel ends in the last one's state. Each
// storm is mostly of the other signal than its last one and ends in a run
// of its last one: taken in one piece after the restart, as by a loop that
// stood still in it, it would read as ending in the other state, while a
// few signals taken together at its end still read right.
TEST_F(SpirelProgram, AStormOfPowerSignalsToALiveModuleEndsInTheLastSignalsState) {
  constexpr int kGroups = 28;  // each: twice the other signal, then the last one
  constexpr int kTail = 20;    // the last signal, over and over
  constexpr int kSettleMs = 30000;
  startModules("0");
  int fd = startWithClient({"--debugStream", "cspipwr=e"});
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(spirel_.signal(SIGRTMIN + 1));
  int sent = 1;
  ASSERT_TRUE(takenAndPowered(spirel_, sent, false, 3000)) << spirel_.err();
  std::minstd_rand random(7);
  std::uniform_int_distribution<useconds_t> apart(0, 5000);
  for (const bool endsPowered : {false, true}) {
    SCOPED_TRACE(endsPowered ? "a storm that ends powered" : "a storm that ends powered down");
    module_->command("msg 0 05 0c ff");
    ASSERT_TRUE(requestLineReads('1', 3000));
    const int last = endsPowered ? SIGRTMIN : SIGRTMIN + 1;
    const int other = endsPowered ? SIGRTMIN + 1 : SIGRTMIN;
    std::vector<int> storm = {SIGRTMIN};
    for (int group = 0; group < kGroups; ++group) storm.insert(storm.end(), {other, other, last});
    storm.insert(storm.end(), kTail, last);
    for (const int signal : storm) {
      ASSERT_TRUE(spirel_.signal(signal));
      module_->lines(0);
      usleep(apart(random));
    }
    sent += static_cast<int>(storm.size());
    ASSERT_TRUE(takenAndPowered(spirel_, sent, endsPowered, kSettleMs, module_.get()))
        << spirel_.err();
  }
  ASSERT_TRUE(sendAll(fd, {0x00, 0x09, 0xFF}));
  EXPECT_EQ(rx({0x00, 0x09, 0xFF}), module_->take("rx 0 00 09", 3000)) << "served at the end";
}

// A module whose request line stays high restarts for minutes after a
// power-up: purges of 99 attempts, each followed by a 2 s pause. Meanwhile
// the other module serves its client, the restarting module's client is
// not read (its bytes wait), and a power-down is taken at once and drops
// the restart. The next power-up restarts afresh, and the bytes that waited
// reach the module after the init word.
TEST_F(SpirelProgram, ARestartingModuleHoldsUpNeitherTheOtherModuleNorThePowerSignals) {
  startModules("0,1");
  spirel_.start({"--numspidevs", "2", "--debugStream", "cspipwr=e"});
  const int waiting = client(kModulePort);
  const int other = client(kModulePort + 1);
  ASSERT_GE(waiting, 0);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(spirel_.signal(SIGRTMIN + 1));
  ASSERT_TRUE(errShowsTimes("Powering down Bridgeco modules\n", 1, 3000)) << spirel_.err();
  module_->command("hold 0 1");
  ASSERT_TRUE(requestLineReads('1', 3000));
  ASSERT_TRUE(spirel_.signal(SIGRTMIN));
  ASSERT_TRUE(errShowsTimes("Initializing Bridgeco modules\n", 1, 3000)) << spirel_.err();
  ASSERT_TRUE(sendAll(waiting, {0x00, 0x09, 0xFF}));

  // A short read that module 1 answers: both ways served.
  ASSERT_TRUE(sendAll(other, {0x01, 0x02, 0x00, 0x00, 0xFF}));
  EXPECT_EQ("rx 1 01 02 00 00 ff", module_->take("rx 1 01 02", 3000));
  EXPECT_TRUE(receivesWithin(other, {0x00, 0x02, 0x00, 0x00, 0xFF}, 3000));
  EXPECT_EQ("", module_->take("rx 0 00 09", 300)) << "not read while its module restarts";

  ASSERT_TRUE(spirel_.signal(SIGRTMIN + 1));
  ASSERT_TRUE(errShowsTimes("Powering down Bridgeco modules\n", 2, 3000)) << spirel_.err();
  EXPECT_FALSE(contains(spirel_.err(), "Bridgeco modules ready")) << spirel_.err();
  EXPECT_FALSE(contains(spirel_.err(), "Bridgeco module restart failed")) << spirel_.err();
  module_->command("hold 0 0");
  ASSERT_TRUE(requestLineReads('0', 3000));
  ASSERT_TRUE(spirel_.signal(SIGRTMIN));
  ASSERT_TRUE(errShowsTimes("Bridgeco modules ready\n", 1, 10000)) << spirel_.err();
  EXPECT_EQ(rx({0x00, 0x09, 0xFF}), module_->take("rx 0 00 09", 3000)) << "read at last";
  const std::vector<std::string>& reports = module_->lines(0);
  const auto initWord = std::find(reports.begin(), reports.end(), "init 0");
  const auto waited = std::find(reports.begin(), reports.end(), rx({0x00, 0x09, 0xFF}));
  EXPECT_TRUE(initWord < waited && waited != reports.end()) << "after the init word";
}

// While module 0's reply to its request word is awaited (the module holds
// a message and is silent), spirel's loop runs on: module 1 and its client
// are served, module 0's client is held (its packet reaches the module after
// the restart's init word), and a power-down is taken at once, which drops
// the reply, so that spirel does not end with the reply's time-out.
TEST_F(SpirelProgram, TheLoopRunsOnWhileAModulesReplyIsAwaited) {
  startModules("0,1");
  spirel_.start({"--numspidevs", "2", "--debugStream", "cspipwr=e", "--debugStream", "cstrmbc=e"});
  const int waiting = client(kModulePort);
  const int other = client(kModulePort + 1);
  ASSERT_GE(waiting, 0);
  ASSERT_GE(other, 0);
  module_->command("silent 0 1");
  module_->command("msg 0 05 0d ff");
  ASSERT_EQ(rx({0x01, 0x00, 0x00, 0x00}), module_->take("rx 0", kExchangeWaitMs));
  ASSERT_TRUE(sendAll(waiting, {0x00, 0x09, 0xFF}));

  // Each within the reply's 5 s, after which spirel would end.
  ASSERT_TRUE(sendAll(other, {0x01, 0x02, 0x00, 0x00, 0xFF}));
  EXPECT_TRUE(receivesWithin(other, {0x00, 0x02, 0x00, 0x00, 0xFF}, kExchangeWaitMs));
  ASSERT_TRUE(spirel_.signal(SIGRTMIN + 1));
  ASSERT_TRUE(errShowsWhileDraining("Powering down Bridgeco modules\n", kExchangeWaitMs))
      << spirel_.err();
  EXPECT_FALSE(contains(spirel_.err(), "MSG_TIMEOUT")) << spirel_.err();

  // Answering again before the power-up: a restart's purge that found the
  // module still silent would wait out its reply, thousands of reads, before
  // its next attempt.
  ASSERT_NO_FATAL_FAILURE(commandTaken("silent 0 0"));
  ASSERT_TRUE(spirel_.signal(SIGRTMIN));
  ASSERT_TRUE(errShowsWhileDraining("Bridgeco modules ready\n", kExchangeWaitMs)) << spirel_.err();
  EXPECT_EQ(rx({0x00, 0x09, 0xFF}), module_->take("rx 0 00 09", kExchangeWaitMs));
  const std::vector<std::string>& reports = module_->lines(0);
  const auto initWord = std::find(reports.begin(), reports.end(), "init 0");
  const auto held = std::find(reports.begin(), reports.end(), rx({0x00, 0x09, 0xFF}));
  EXPECT_TRUE(initWord < held && held != reports.end()) << "after the init word";
  EXPECT_FALSE(spirel_.waitForExit(0, nullptr)) << spirel_.err();
  EXPECT_FALSE(contains(spirel_.err(), "MSG_TIMEOUT")) << spirel_.err();
}

TEST_F(SpirelProgram, AClientThatStopsReadingIsDisconnectedWhileTheModuleIsServed) {
  startModules("0");
  spirel_.start({"--debugStream", "capp=e"});
  const int stalled = connectClient(kModulePort, 5000, kSmallReceiveBuffer);
  ASSERT_GE(stalled, 0);
  clients_.push_back(stalled);
  // Its packet makes it the client the module's messages go to.
  sendExpectingPackets(stalled, {0x00, 0x09, 0xFF}, {{0x00, 0x09, 0xFF}});
  // Far more than the socket buffers and spirel's bound for a client hold.
  for (int i = 0; i < 400; ++i) module_->command("long 0 1000");
  ASSERT_TRUE(errShowsWhileDraining("does not read", 15000)) << spirel_.err();
  EXPECT_TRUE(errShowsWhileDraining("CRawSocket::~CRawSocket()", kExchangeWaitMs)) << spirel_.err();
  EXPECT_TRUE(closedByPeer(stalled, kExchangeWaitMs));
  EXPECT_FALSE(spirel_.waitForExit(0, nullptr));
  // The flood goes on: a new client's packet reaches the module meanwhile,
  // and the module's messages now reach the new client.
  const int next = client();
  ASSERT_GE(next, 0);
  ASSERT_TRUE(sendAll(next, {0x00, 0x0A, 0xFF}));
  EXPECT_EQ(rx({0x00, 0x0A, 0xFF}), module_->take(rx({0x00, 0x0A, 0xFF}), kExchangeWaitMs));
  EXPECT_EQ(1000u, receiveBytes(next, 1000, kExchangeWaitMs).size());
}

// A flood of connections that say nothing holds four descriptors at a time,
// and a client after it is served.
TEST_F(SpirelProgram, AFloodOfIdleConnectionsIsHeldToTheCap) {
  startModules("0");
  spirel_.start({"--debugStream", "capp=e"});
  ASSERT_GE(client(), 0);
  std::vector<int> idle = openIdleConnections(kModulePort, 1500);
  ASSERT_GT(idle.size(), 100u);
  const std::string pushedOut =
      "Raw Socket Server: 4 clients connected, closing the one idle longest";
  EXPECT_TRUE(spirel_.errShows(pushedOut, 5000)) << spirel_.err();
  // Enough pushed out that spirel would hold 32 descriptors had it kept them.
  errShowsTimes(pushedOut, 32, 5000);
  EXPECT_LT(openDescriptors(spirel_.pid()), 32) << "the ones pushed out are closed at once";
  EXPECT_LT(residentKb(spirel_.pid()), 16 * 1024);
  EXPECT_TRUE(closedByPeer(clients_[0], kExchangeWaitMs)) << "the one idle longest went first";

  closeAll(idle);
  for (int fd : clients_) close(fd);
  clients_.clear();
  const long long deadline = nowMs() + 15000;
  while (connectionsOpenAtServer(kModulePort) > 0 && nowMs() < deadline) usleep(10000);
  ASSERT_EQ(0, connectionsOpenAtServer(kModulePort)) << "spirel has closed every connection";
  expectServedClient();
  EXPECT_FALSE(spirel_.waitForExit(0, nullptr));
}

// Four clients that connect and say nothing, strovel's link among them or
// not, must not lock out a client that comes later: it takes the place of
// the one idle longest, which is not simply the oldest.
TEST_F(SpirelProgram, AClientAtTheCapTakesThePlaceOfTheOneIdleLongest) {
  startModules("0");
  spirel_.start({"--debugStream", "capp=e"});
  std::vector<int> four;
  for (int i = 0; i < 4; ++i) {
    four.push_back(client());
    ASSERT_GE(four.back(), 0);
    // Accepted one after the other, so each has been idle less long.
    ASSERT_TRUE(errShowsTimes("CRawSocket::CRawSocket()\n", i + 1, kExchangeWaitMs))
        << spirel_.err();
  }
  // The first speaks: now the second has been idle longest.
  sendExpectingPackets(four[0], {0x00, 0x01, 0xFF}, {{0x00, 0x01, 0xFF}});

  expectServedClient();
  EXPECT_TRUE(closedByPeer(four[1], kExchangeWaitMs));
  EXPECT_TRUE(spirel_.errShows(
      "Raw Socket Server: 4 clients connected, closing the one idle longest (fd ", kExchangeWaitMs))
      << spirel_.err();
  // The module's message to the newest left its request word in the
  // reports: each held client's packet is looked for by its own bytes.
  uint8_t tag = 0x02;
  for (int held : {four[0], four[2], four[3]}) {
    EXPECT_FALSE(closedByPeer(held, 0));
    const Bytes packet = {0x00, tag++, 0xFF};
    ASSERT_TRUE(sendAll(held, packet));
    EXPECT_EQ(rx(packet), module_->take(rx(packet), kExchangeWaitMs));
  }
}

TEST_F(SpirelProgram, PacketDumpsHidePassPhrasesAndPasswordsBothWays) {
  startModules("0");
  int fd = startWithClient({"--debugStream", "cpacket=e", "--debugStream", "cstrmbc=e"});
  ASSERT_GE(fd, 0);
  // The pass phrase "SECRET" written to the module, and a CnE answer the
  // module sends with a password in it.
  sendExpectingPackets(fd, {0x02, 0x66, 0x06, 0x00, 0x53, 0x45, 0x43, 0x52, 0x45, 0x54, 0xFF},
                       {{0x02, 0x66, 0x06, 0x00, 0x53, 0x45, 0x43, 0x52, 0x45, 0x54, 0xFF}});
  module_->command("msg 0 02 45 06 00 53 45 43 52 45 54 ff");
  EXPECT_EQ(11u, receiveBytes(fd, 11, kExchangeWaitMs).size());
  const std::string err = spirel_.err();
  EXPECT_TRUE(contains(err, "CRawSocket::HandleInput hwId=0 0x02 0x66 0x**")) << err;
  EXPECT_TRUE(contains(err, "CRawSocket::send hwId=0 0x02 0x45 0x**")) << err;
  EXPECT_TRUE(contains(err, "SpirelPort 0 TX: 0x02 0x66 0x** ")) << err;
  EXPECT_FALSE(contains(err, "0x53 0x45")) << err;
}

}  // namespace
