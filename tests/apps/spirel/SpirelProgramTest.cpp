// The spirel program as a whole on the simulated module (sim/spirel): fixed
// ports 9680 and 9681, so these tests hold the moduleport lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "DeviceRoot.h"
#include "SpirelHarness.h"

namespace {

constexpr int kModulePort = 9680;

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
  // Sends the bytes in one segment; module 0 must receive these packets.
  void sendExpectingPackets(int fd, const Bytes& segment, const std::vector<Bytes>& packets) {
    ASSERT_TRUE(sendAll(fd, segment));
    for (const Bytes& packet : packets) EXPECT_EQ(rx(packet), module_->take("rx 0", 3000));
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
  int fd = startWithClient({});
  ASSERT_GE(fd, 0);
  // Two write packets in one segment: two packets at the module.
  sendExpectingPackets(fd, {0x00, 0x02, 0xFF, 0x00, 0x04, 0xFF},
                       {{0x00, 0x02, 0xFF}, {0x00, 0x04, 0xFF}});
  // One packet over two segments arrives whole.
  ASSERT_TRUE(sendAll(fd, {0x00, 0x48}));
  usleep(100000);
  ASSERT_TRUE(sendAll(fd, {0x29, 0x00, 0xFF}));
  EXPECT_EQ(rx({0x00, 0x48, 0x29, 0x00, 0xFF}), module_->take("rx 0", 3000));
}

TEST_F(SpirelProgram, ModuleMessagesReachTheClientByteExact) {
  startModules("0");
  int fd = startWithClient({});
  ASSERT_GE(fd, 0);
  // A short and a long read in one segment: the module answers each at once.
  sendExpectingPackets(fd, {0x01, 0x02, 0x00, 0x00, 0xFF, 0x03, 0x04, 0x00, 0x00, 0xFF},
                       {{0x01, 0x02, 0x00, 0x00, 0xFF}, {0x03, 0x04, 0x00, 0x00, 0xFF}});
  EXPECT_EQ((Bytes{0x00, 0x02, 0x00, 0x00, 0xFF, 0x02, 0x04, 0x00, 0x00, 0xFF}),
            receiveBytes(fd, 10, 3000));

  // A message of its own: request line, request word, the message.
  module_->command("msg 0 05 11 27 01 22 ff");
  EXPECT_EQ(rx({0x01, 0x00, 0x00, 0x00}), module_->take("rx 0", 3000));
  EXPECT_EQ((Bytes{0x05, 0x11, 0x27, 0x01, 0x22, 0xFF}), receiveBytes(fd, 6, 3000));

  // Longer than spirel's ring: it comes in pieces, every byte in order.
  module_->command("long 0 1500");
  Bytes expected(1500);
  for (int i = 0; i < 1499; ++i) expected[i] = static_cast<uint8_t>(i % 0xFE);
  expected[1499] = 0xFF;
  EXPECT_EQ(expected, receiveBytes(fd, 1500, 3000));
}

TEST_F(SpirelProgram, TheNewestClientReceivesAndAnOlderClientClosingKeepsIt) {
  startModules("0");
  int first = startWithClient({});
  ASSERT_GE(first, 0);
  int second = client();
  ASSERT_GE(second, 0);
  usleep(100000);  // both accepted
  ASSERT_TRUE(sendAll(first, {0x00, 0x07, 0xFF}));
  EXPECT_EQ(rx({0x00, 0x07, 0xFF}), module_->take("rx 0", 3000)) << "the older client still sends";
  close(first);
  clients_.erase(clients_.begin());
  usleep(100000);
  module_->command("msg 0 05 ff");
  EXPECT_EQ((Bytes{0x05, 0xFF}), receiveBytes(second, 2, 3000));
}

TEST_F(SpirelProgram, AModuleThatNeverAnswersEndsSpirelWithTheTimeOutLines) {
  startModules("0");
  ASSERT_GE(startWithClient({"--debugStream", "cstrmbc=e"}), 0);
  module_->command("silent 0 1");
  module_->command("msg 0 05 ff");
  EXPECT_EQ(rx({0x01, 0x00, 0x00, 0x00}), module_->take("rx 0", 3000));
  int status = 0;
  ASSERT_TRUE(spirel_.waitForExit(10000, &status));
  EXPECT_NE(0, status);
  const std::string err = spirel_.err();
  EXPECT_NE(std::string::npos, err.find("SpirelPort 0: MSG_TIMEOUT\n")) << err;
  EXPECT_NE(std::string::npos, err.find("SpiSocket 0: rx TIMEOUT\n")) << err;
  EXPECT_NE(std::string::npos, err.find("pSpiSocket 0: TIMEOUT\n")) << err;
}

TEST_F(SpirelProgram, PowerDownHoldsTheClientsBytesAndPowerUpRestartsWithTheInitWord) {
  startModules("0");
  int fd = startWithClient({"--debugStream", "cspipwr=e"});
  ASSERT_GE(fd, 0);
  spirel_.signal(SIGRTMIN + 1);
  ASSERT_TRUE(spirel_.errShows("Powering down Bridgeco modules\n", 3000)) << spirel_.err();
  ASSERT_TRUE(sendAll(fd, {0x00, 0x09, 0xFF}));
  EXPECT_EQ("", module_->take("rx 0", 300)) << "nothing is served while powered down";
  spirel_.signal(SIGRTMIN);
  EXPECT_EQ("init 0", module_->take("init 0", 3000));
  EXPECT_TRUE(spirel_.errShows("Bridgeco modules ready\n", 3000));
  const std::string err = spirel_.err();
  const size_t down = err.find("Powering down Bridgeco modules");
  const size_t up = err.find("Initializing Bridgeco modules");
  const size_t ready = err.find("Bridgeco modules ready");
  EXPECT_TRUE(down < up && up < ready) << err;
  EXPECT_NE(std::string::npos, err.find("SPI signal: " + std::to_string(SIGRTMIN + 1))) << err;
  EXPECT_EQ(rx({0x00, 0x09, 0xFF}), module_->take("rx 0 00 09", 3000)) << "served after power-up";
}

}  // namespace
