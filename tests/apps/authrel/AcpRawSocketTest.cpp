// A connection on its own, over a socket pair.
#include "AcpRawSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <vector>

#include "AcpDevice.h"
#include "SimAcpChip.h"
#include "SocketManager.h"

namespace {

class AcpRawSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds_));
    SimAcpConfig config;
    config.certificateLength = 1014;
    simAcpConfigure(config);
    acpOpen(theAcpDevice);
    cerrBuffer_ = std::cerr.rdbuf(nullptr);  // the chip values' dumps
  }
  void TearDown() override {
    std::cerr.rdbuf(cerrBuffer_);
    std::cerr.clear();
    if (fds_[1] >= 0) close(fds_[1]);
    simAcpConfigure(SimAcpConfig());
    theAcpDevice = AcpDevice();
  }
  int fds_[2] = {-1, -1};
  std::streambuf* cerrBuffer_ = nullptr;
  CSocketManager manager_;
};

TEST_F(AcpRawSocketTest, AClientThatStopsReadingIsDroppedInsteadOfStallingTheDaemon) {
  AcpRawSocket socket(fds_[0]);
  // Far more replies than the socket buffers hold.
  std::vector<uint8_t> requests;
  for (int i = 0; i < 1000; ++i) requests.insert(requests.end(), {0xF1, 0x00, 0x05, 0x00, 0x01});
  ASSERT_EQ(static_cast<ssize_t>(requests.size()), write(fds_[1], requests.data(), requests.size()));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(0, socket.HandleInput(manager_));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(kSendTimeLimitSeconds + 3));
}

TEST_F(AcpRawSocketTest, AClosedClientEndsTheConnection) {
  AcpRawSocket socket(fds_[0]);
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(0, socket.HandleInput(manager_));
}

}  // namespace
