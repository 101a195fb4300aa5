// SpirelPort against an in-memory module: message collection, the request
// handshake, the transmit ring, purge and restart with their attempt counts.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "ChildProcess.h"
#include "DebugStreamCapture.h"
#include "DeviceRoot.h"
#include "FakeSpiDevice.h"
#include "SpiDevice.h"
#include "SpirelPort.h"

namespace {

const Bytes kRequestWord(spirelRequestWord, spirelRequestWord + 4);
const Bytes kInitWord(spirelInitWord, spirelInitWord + 4);
const Bytes kStatusMessage = {0x00, 0x11, 0x00, 0x00, 0xFF};

// A module that answers every request word with a message.
void answerRequests(FakeSpiDevice& device, const Bytes& message) {
  device.onWrite = [message](FakeSpiDevice& d) {
    if (d.writes.back() == kRequestWord) d.queue(message);
  };
}

// A module that answers a request word with a message and then has no more.
void answerRequestsClearingTheLine(FakeSpiDevice& device) {
  device.onWrite = [](FakeSpiDevice& d) {
    if (d.writes.back() != kRequestWord) return;
    d.queue(kStatusMessage);
    d.requestLevel = 0;
  };
}

// A port on the fake device with its start-up purge done (the request line
// low: no traffic).
void openOnFake(SpirelPort& port, int moduleIndex = 0) {
  port.attach(42, moduleIndex);  // any open-looking descriptor: the fake device ignores it
  ASSERT_EQ(1, port.initializeBridgeCo());
}

Bytes filled(int n, uint8_t last) {
  Bytes bytes(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % 0xFE);
  bytes.back() = last;
  return bytes;
}

class SpirelPortTest : public ::testing::Test {
 protected:
  void SetUp() override { openOnFake(port_); }
  Bytes take() {
    char buffer[SPI_PORT_RING_SIZE];
    int n = port_.read(buffer);
    return Bytes(buffer, buffer + n);
  }
  // Polls as the loop does while a reply is awaited: each poll once the
  // next read is due on the device's clock, until the poll has a result
  // other than waiting on.
  int receiveAwaitingReply(int& length) {
    int result = port_.receive(length);
    while (result == SPI_RX_NO_MESSAGE && port_.awaitingReply()) {
      device_.clockMs += port_.msUntilReplyRead();
      result = port_.receive(length);
    }
    return result;
  }
  // Begins a restart and takes each step as it comes due on the device's
  // clock, until the restart ends: its result.
  int restartToEnd() {
    int result = port_.restartBridgeCo();
    while (result == SPI_RESTART_UNDER_WAY) {
      device_.clockMs += port_.msUntilRestartStep();
      result = port_.stepRestart();
    }
    return result;
  }

  FakeSpiDevice device_;
  SpirelPort port_;
};

TEST_F(SpirelPortTest, RequestLineGetsTheRequestWordAndTheAnswerWithItsTerminator) {
  device_.requestLevel = 1;
  device_.onWrite = [](FakeSpiDevice& d) {
    d.queue({0xFF, 0xFF, 0x05, 0x11, 0x22, 0xFF});  // two idle bytes first
    d.requestLevel = 0;
  };
  int length = 0;
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, receiveAwaitingReply(length));
  EXPECT_EQ(4, length);
  EXPECT_EQ(std::vector<Bytes>{kRequestWord}, device_.writes);
  EXPECT_EQ(2, device_.clockMs) << "read again 1 ms after each idle byte";
  EXPECT_EQ(0, device_.delayedMs) << "never waited";
  EXPECT_EQ((Bytes{0x05, 0x11, 0x22, 0xFF}), take());
  EXPECT_EQ(SPI_RX_IDLE, port_.rxState());
  EXPECT_EQ(SPI_TX_NOT_IN_PROGRESS, port_.txState());
}

TEST_F(SpirelPortTest, AnIdlePollChangesNothingAndAModuleWithoutRequestLineIsStillRead) {
  int length = -1;
  EXPECT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  EXPECT_EQ(-1, length);
  EXPECT_TRUE(device_.writes.empty());
  EXPECT_EQ(SPI_RX_IDLE, port_.rxState());
  EXPECT_TRUE(take().empty());

  SpirelPort second;
  openOnFake(second, 1);
  device_.queue({0x07, 0xFF});
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, second.receive(length));
  char buffer[SPI_PORT_RING_SIZE];
  EXPECT_EQ((Bytes{0x07, 0xFF}), Bytes(buffer, buffer + second.read(buffer)));
  EXPECT_TRUE(device_.writes.empty()) << "no request word";
}

TEST_F(SpirelPortTest, ReadRequestsSetReadPendingOnlyThroughSendNBytes) {
  device_.requestLevel = 1;
  EXPECT_EQ(1, port_.sendNBytes("\x03\x05\x00\x00\xff", 5));
  EXPECT_EQ(SPI_TX_READ_PENDING, port_.txState());
  int length;
  port_.receive(length);
  EXPECT_EQ(0, device_.requestWords()) << "the line is not polled while a read is outstanding";
  // The answer ends the read; then the module's own message is asked for.
  device_.queue({0x00, 0x05, 0x01, 0x00, 0xFF});
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, port_.receive(length));
  take();
  EXPECT_EQ(SPI_TX_NOT_IN_PROGRESS, port_.txState());
  ASSERT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  ASSERT_TRUE(port_.awaitingReply());

  // While its reply is awaited the packet is held back, then, once the
  // reply has been taken, replayed byte by byte, where 3 is not a read
  // request.
  device_.writes.clear();
  EXPECT_EQ(1, port_.sendNBytes("\x03\x05\x00\x00\xff", 5));
  device_.queue(kStatusMessage);
  device_.requestLevel = 0;
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, receiveAwaitingReply(length));
  port_.sendBufferedTx();
  EXPECT_TRUE(device_.writes.empty()) << "held until the reply has been taken";
  take();
  port_.sendBufferedTx();
  EXPECT_EQ(SPI_TX_IN_PROGRESS, port_.txState());
  EXPECT_EQ(5u, device_.writes.size());
  EXPECT_EQ((Bytes{0x03, 0x05, 0x00, 0x00, 0xFF}), device_.written());
}

TEST_F(SpirelPortTest, ShortPacketsGoOutInOneWriteLongOnesBytewise) {
  for (int n : {63, 64}) {
    device_.writes.clear();
    Bytes packet = filled(n, 0xFF);
    ASSERT_EQ(1, port_.sendNBytes(reinterpret_cast<const char*>(packet.data()), n));
    EXPECT_EQ(n == 63 ? 1u : 64u, device_.writes.size()) << n;
    EXPECT_EQ(packet, device_.written()) << n;
  }
}

TEST_F(SpirelPortTest, WritesContinueAfterInterruptionsAndShortWritesAndReportFailures) {
  device_.writeResults = {{-1, EINTR}, {2, 0}};
  EXPECT_EQ(1, port_.sendNBytes("\x00\x48\x29\x00\xff", 5));
  EXPECT_EQ((Bytes{0x00, 0x48, 0x29, 0x00, 0xFF}), device_.written());

  device_.writeResults = {{-1, EIO}};
  EXPECT_EQ(0, port_.sendNBytes("\x00\x48\x29\x00\xff", 5));
  SpirelPort unopened;
  EXPECT_EQ(0, unopened.sendNBytes("\x00\xff", 2)) << "device not open";
}

TEST_F(SpirelPortTest, AFullTransmitRingRefusesAPacketInsteadOfOverwriting) {
  // Packets are held back while the reply to a request word is awaited.
  device_.requestLevel = 1;
  int length;
  ASSERT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  ASSERT_TRUE(port_.awaitingReply());
  device_.writes.clear();
  Bytes first = filled(1000, 0xFF), tooMany = filled(100, 0xFF), last = filled(24, 0xFF);
  EXPECT_EQ(1, port_.sendNBytes(reinterpret_cast<const char*>(first.data()), 1000));
  EXPECT_EQ(0, port_.sendNBytes(reinterpret_cast<const char*>(tooMany.data()), 100));
  EXPECT_EQ(1, port_.sendNBytes(reinterpret_cast<const char*>(last.data()), 24)) << "exactly full";
  EXPECT_TRUE(device_.writes.empty());
  device_.queue(kStatusMessage);
  device_.requestLevel = 0;
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, receiveAwaitingReply(length));
  take();
  port_.sendBufferedTx();
  Bytes expected = first;
  expected.insert(expected.end(), last.begin(), last.end());
  EXPECT_EQ(expected, device_.written());
  device_.writes.clear();
  port_.sendBufferedTx();
  EXPECT_TRUE(device_.writes.empty()) << "nothing held back any more";
}

TEST_F(SpirelPortTest, NoAnswerTimesOutAfter5000EmptyReads) {
  device_.requestLevel = 1;
  int length;
  EXPECT_EQ(MSG_TIMEOUT, receiveAwaitingReply(length));
  EXPECT_EQ(5000, device_.clockMs);
  EXPECT_EQ(5001, device_.reads) << "one at once, then one every 1 ms";
  EXPECT_EQ(0, device_.delayedMs);
  EXPECT_EQ(1, device_.requestWords());
  EXPECT_EQ(SPI_RX_IDLE, port_.rxState());
  EXPECT_EQ(SPI_TX_READ_PENDING, port_.txState()) << "kept";
}

// The reply to a request word is awaited without waiting: each poll reads
// the device at most once, when its read is due, and says when the next
// one is, so that the loop serves everything else meanwhile. A read that
// is not due yet does not touch the device, and a reply that begins after
// a while is taken whole.
TEST_F(SpirelPortTest, AReplyIsAwaitedWithoutWaitingAndReadWhenItsReadIsDue) {
  device_.requestLevel = 1;
  int length = -1;
  EXPECT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  EXPECT_TRUE(port_.awaitingReply());
  EXPECT_EQ(1, device_.requestWords());
  EXPECT_EQ(1, device_.reads);
  EXPECT_EQ(1, port_.msUntilReplyRead());

  EXPECT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  EXPECT_EQ(1, device_.reads) << "not due yet";
  device_.clockMs += 1;
  EXPECT_EQ(0, port_.msUntilReplyRead());
  EXPECT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  EXPECT_EQ(2, device_.reads);
  EXPECT_EQ(1, device_.requestWords()) << "asked once";

  device_.clockMs += 4000;  // a slow module, well within the 5 s
  device_.queue({0x05, 0x11, 0xFF});
  device_.requestLevel = 0;
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, port_.receive(length));
  EXPECT_EQ((Bytes{0x05, 0x11, 0xFF}), take());
  EXPECT_FALSE(port_.awaitingReply());
  EXPECT_EQ(0, device_.delayedMs);
  EXPECT_EQ(3, length);
}

// A power-down drops the awaited reply: however long the board then stays
// powered down, nothing times out, and the request line is watched again.
TEST_F(SpirelPortTest, AnAbandonedReplyIsNoLongerAwaited) {
  device_.requestLevel = 1;
  int length;
  ASSERT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  ASSERT_TRUE(port_.awaitingReply());
  port_.abandonReply();
  EXPECT_FALSE(port_.awaitingReply());
  EXPECT_EQ(SPI_RX_IDLE, port_.rxState());
  EXPECT_EQ(SPI_TX_NOT_IN_PROGRESS, port_.txState());
  device_.clockMs += 60000;
  answerRequests(device_, kStatusMessage);
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, receiveAwaitingReply(length));
  EXPECT_EQ(2, device_.requestWords()) << "asked afresh";
  EXPECT_EQ(kStatusMessage, take());
}

TEST_F(SpirelPortTest, ALostReadAnswerIsWaitedForFiveSecondsThenTheLineIsWatchedAgain) {
  StreamCapture errors(cerror);
  EXPECT_EQ(1, port_.sendNBytes("\x01\x11\x00\x00\xff", 5));  // never answered
  device_.clockMs += 3000;
  EXPECT_EQ(1, port_.sendNBytes("\x03\x58\x00\x00\xff", 5));  // does not extend the wait
  device_.requestLevel = 1;
  answerRequests(device_, kStatusMessage);
  int length;
  device_.clockMs += 1999;
  EXPECT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  EXPECT_EQ(0, device_.requestWords()) << "still waiting for the answer";
  device_.clockMs += 1;
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, port_.receive(length));
  EXPECT_EQ(1, device_.requestWords());
  EXPECT_EQ(kStatusMessage, take());
  EXPECT_NE(std::string::npos,
            errors.finish().find("SpirelPort 0: no answer to a read request for 5000 ms, "
                                 "watching the request line again\n"))
      << errors.text();
}

// A device that fails, or that ends (a terminal standing in for it hangs up
// when its far end closes), loses the module, whatever the port was doing:
// the read that finds it says so, with the debug streams off too, and
// reports it to the port's caller; the device is not read or written again.
TEST(SpirelPortFailedDevice, IsSaidOnceReportedAndNeverUsedAgain) {
  enum Doing { kPolling, kRestarting, kStartUpPurge };
  const struct {
    const char* what;
    int requestLevel;
    Bytes moduleBytes;
    int error;  // 0: the device has ended, which reads as EIO
    Doing doing;
  } cases[] = {
      {"a poll while idle", 0, {}, EIO, kPolling},
      {"a poll waiting for its request word's answer", 1, {}, EIO, kPolling},
      {"a poll in the middle of a message", 0, {0x05, 0x11}, ENODEV, kPolling},
      {"a poll of a device that has ended", 0, {}, 0, kPolling},
      {"a restart's purge after power-up", 1, {}, EIO, kRestarting},
      {"the start-up purge in the middle of a message", 1, {0x05, 0x11}, EIO, kStartUpPurge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSpiDevice device;
    StreamCapture errors(cerror);
    SpirelPort port;
    if (c.doing == kStartUpPurge) {
      port.attach(42, 0);
    } else {
      openOnFake(port);
    }
    device.requestLevel = c.requestLevel;
    device.queue(c.moduleBytes);
    device.readError = c.error;
    device.ended = c.error == 0;
    int length = 0;
    if (c.doing == kPolling) {
      EXPECT_EQ(SPI_RX_DEVICE_LOST, port.receive(length));
    } else if (c.doing == kRestarting) {
      EXPECT_EQ(SPI_RESTART_DEVICE_LOST, port.restartBridgeCo());
      EXPECT_FALSE(port.restarting());
    } else {
      EXPECT_EQ(0, port.initializeBridgeCo());
    }
    EXPECT_TRUE(port.deviceLost());

    const int reads = device.reads;
    const size_t writes = device.writes.size();
    device.clockMs += 1000;
    const int again = port.receive(length);
    EXPECT_EQ(c.doing == kStartUpPurge ? SPI_RX_NO_MESSAGE : SPI_RX_DEVICE_LOST, again);
    port.sendNBytes("\x00\x0a\xff", 3);
    port.sendBufferedTx();
    EXPECT_EQ(reads, device.reads);
    EXPECT_EQ(writes, device.writes.size());
    const std::string reason = strerror(c.error == 0 ? EIO : c.error);
    EXPECT_EQ("SpirelPort 0: device " + SPI_DevicePath(0) + " cannot be read (" + reason +
                  "), the module is lost\n",
              errors.text());
  }
}

// A device with nothing to give now (EAGAIN) has not failed: the module is
// quiet, and a request it leaves unanswered times out as ever.
TEST_F(SpirelPortTest, ADeviceWithNothingToGiveNowHasNotFailed) {
  device_.requestLevel = 1;
  device_.readError = EAGAIN;
  StreamCapture errors(cerror);
  int length;
  EXPECT_EQ(MSG_TIMEOUT, receiveAwaitingReply(length));
  EXPECT_EQ(5000, device_.clockMs);
  EXPECT_EQ("", errors.text());
}

TEST_F(SpirelPortTest, AMessageLongerThanTheRingArrivesIn1024BytePieces) {
  Bytes message = filled(1500, 0xFF);
  device_.queue(message);
  int length;
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, port_.receive(length));
  EXPECT_EQ(1024, length);
  Bytes first = take();
  ASSERT_EQ(SPI_RX_MESSAGE_COMPLETE, port_.receive(length));
  EXPECT_EQ(476, length);
  Bytes rest = take();
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_EQ(message, first);
}

TEST_F(SpirelPortTest, PurgeOfAStuckRequestLineGivesUpAfter99AttemptsAndStopsReception) {
  device_.requestLevel = 1;
  answerRequests(device_, kStatusMessage);
  EXPECT_EQ(0, port_.initializeBridgeCo());
  EXPECT_FALSE(port_.initialised());
  EXPECT_EQ(99, device_.requestWords());
  EXPECT_EQ(SPI_TX_NOT_IN_PROGRESS, port_.txState());

  device_.queue({0x05, 0xFF});
  int length;
  EXPECT_EQ(SPI_RX_NO_MESSAGE, port_.receive(length));
  char buffer[SPI_PORT_RING_SIZE];
  EXPECT_EQ(0, port_.read(buffer));
  EXPECT_EQ(2u, device_.moduleBytes.size()) << "nothing read";
}

TEST_F(SpirelPortTest, PurgeStopsReadingARunWithoutTerminator) {
  device_.requestLevel = 1;
  device_.onWrite = [](FakeSpiDevice& d) {
    if (d.writes.back() != kRequestWord) return;
    d.queue(Bytes(100000, 0x11));
    d.requestLevel = 0;
  };
  EXPECT_EQ(1, port_.initializeBridgeCo());
  EXPECT_FALSE(device_.moduleBytes.empty()) << "the read was bounded";
}

TEST_F(SpirelPortTest, RestartSendsTheInitWordOnceTheLineIsLow) {
  EXPECT_EQ(SPI_RESTART_COMPLETE, port_.restartBridgeCo()) << "at once";
  EXPECT_FALSE(port_.restarting());
  EXPECT_EQ(std::vector<Bytes>{kInitWord}, device_.writes);

  // One purge attempt clears the line: one 2 s pause, then the init word.
  device_.writes.clear();
  device_.requestLevel = 1;
  answerRequestsClearingTheLine(device_);
  EXPECT_EQ(SPI_RESTART_COMPLETE, restartToEnd());
  EXPECT_EQ(2000, device_.clockMs);
  EXPECT_EQ((std::vector<Bytes>{kRequestWord, kInitWord}), device_.writes);
}

TEST_F(SpirelPortTest, RestartOfAStuckLineGivesUpAfter49AttemptsWithoutTheInitWord) {
  device_.requestLevel = 1;
  answerRequests(device_, kStatusMessage);
  EXPECT_EQ(SPI_RESTART_TIMED_OUT, restartToEnd());
  EXPECT_EQ(49 * 99, device_.requestWords());
  EXPECT_EQ(49 * 2000, device_.clockMs);
  for (const Bytes& write : device_.writes) EXPECT_NE(kInitWord, write);
  EXPECT_TRUE(port_.initialised()) << "left as the start-up purge set it";
}

// The restart never waits: each step does what is due and says when the
// next one is, 1 ms on while a request word waits for its reply (5000 reads
// at most), 2000 ms on after each purge. A step taken early does nothing.
TEST_F(SpirelPortTest, RestartTakesEachStepWhenItIsDueAndNeverWaits) {
  device_.requestLevel = 1;
  // The first request word goes unanswered; the second gets its reply,
  // which clears the line.
  std::vector<long long> requestWordsAt;
  device_.onWrite = [&requestWordsAt](FakeSpiDevice& d) {
    if (d.writes.back() != kRequestWord) return;
    requestWordsAt.push_back(d.clockMs);
    if (requestWordsAt.size() < 2) return;
    d.queue(kStatusMessage);
    d.requestLevel = 0;
  };
  ASSERT_EQ(SPI_RESTART_UNDER_WAY, port_.restartBridgeCo());
  EXPECT_EQ(1, device_.reads) << "the reply's first read at once";
  for (int read = 2; read < 5000; ++read) {
    ASSERT_EQ(1, port_.msUntilRestartStep());
    ASSERT_EQ(SPI_RESTART_UNDER_WAY, port_.stepRestart());
    ASSERT_EQ(read - 1, device_.reads) << "not due yet";
    ++device_.clockMs;
    ASSERT_EQ(SPI_RESTART_UNDER_WAY, port_.stepRestart());
    ASSERT_EQ(read, device_.reads);
  }
  // The 5000th read ends the wait; the second attempt follows at once.
  ++device_.clockMs;
  ASSERT_EQ(SPI_RESTART_UNDER_WAY, port_.stepRestart());
  EXPECT_EQ((std::vector<long long>{0, 4999}), requestWordsAt);
  EXPECT_EQ(2000, port_.msUntilRestartStep()) << "the pause";
  device_.clockMs += 1999;
  const int reads = device_.reads;
  EXPECT_EQ(SPI_RESTART_UNDER_WAY, port_.stepRestart());
  EXPECT_EQ(reads, device_.reads);
  EXPECT_EQ(1, port_.msUntilRestartStep());
  ++device_.clockMs;
  EXPECT_EQ(SPI_RESTART_COMPLETE, port_.stepRestart());
  EXPECT_FALSE(port_.restarting());
  EXPECT_EQ((std::vector<Bytes>{kRequestWord, kRequestWord, kInitWord}), device_.writes);
  EXPECT_EQ(0, device_.delayedMs);
}

// The board powered down during a restart: it is dropped wherever it stood,
// nothing more is sent or read for it, the link is watched again, and the
// next restart begins afresh.
TEST_F(SpirelPortTest, AnAbandonedRestartStopsWhereItStandsAndTheNextBeginsAfresh) {
  const struct {
    const char* what;
    bool answers;     // the module answers the request word, clearing the line
    long long after;  // ms of the restart gone by
  } cases[] = {
      {"while a request word waits for its reply", false, 3},
      {"during the pause after a purge", true, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSpiDevice device;
    SpirelPort port;
    openOnFake(port);
    device.requestLevel = 1;
    if (c.answers) answerRequestsClearingTheLine(device);
    ASSERT_EQ(SPI_RESTART_UNDER_WAY, port.restartBridgeCo());
    for (const long long end = device.clockMs + c.after; device.clockMs < end;) {
      device.clockMs += std::min(port.msUntilRestartStep(), end - device.clockMs);
      ASSERT_EQ(SPI_RESTART_UNDER_WAY, port.stepRestart());
    }
    const int reads = device.reads;
    port.abandonRestart();
    EXPECT_FALSE(port.restarting());
    EXPECT_EQ(reads, device.reads);
    EXPECT_EQ(SPI_TX_NOT_IN_PROGRESS, port.txState()) << "the request line is watched again";
    const std::vector<Bytes> before = device.writes;

    // The next restart purges at once, its reply read in the same step,
    // and pauses its full 2 s before the init word.
    device.requestLevel = 1;
    answerRequestsClearingTheLine(device);
    ASSERT_EQ(SPI_RESTART_UNDER_WAY, port.restartBridgeCo());
    EXPECT_EQ(2000, port.msUntilRestartStep());
    device.clockMs += 2000;
    EXPECT_EQ(SPI_RESTART_COMPLETE, port.stepRestart());
    std::vector<Bytes> expected = before;
    expected.push_back(kRequestWord);
    expected.push_back(kInitWord);
    EXPECT_EQ(expected, device.writes);
  }
}

TEST(SpirelPortOpen, OpensThePurgesAndReportsAMissingDevice) {
  DeviceRoot root;
  root.addGpio(102, "0");
  root.write("/dev/spidev1.0", "");
  SpirelPort port;
  int fd = SPI_PORT_Init(port, 0);
  EXPECT_GT(fd, 0);
  EXPECT_TRUE(port.initialised());
  EXPECT_EQ(0, SPI_PORT_ReadRequest(0));
  root.setGpio(102, "1");
  EXPECT_EQ(1, SPI_PORT_ReadRequest(0));
  close(fd);

  ChildResult child = runInChild([] {
    SpirelPort missing;
    std::cout << SPI_PORT_Init(missing, 1);
  });
  EXPECT_EQ("-1", child.out);
  EXPECT_NE(std::string::npos,
            child.err.find("SPI_PORT_Init: Could not open " + root.path() + "/dev/spidev1.1"))
      << child.err;
}

TEST(SpirelPortOpen, TheRequestLineIsReadThroughTheFileOpenedAtStartUp) {
  DeviceRoot root;
  root.addGpio(102, "0");
  SPI_PORT_InitRequest(0);
  EXPECT_EQ(0, SPI_PORT_ReadRequest(0));
  // Moved away, the file is still the one read: the line is not looked up
  // by its path on every poll.
  const std::string moved = root.gpioFile(102, "moved");
  ASSERT_EQ(0, rename((root.path() + root.gpioFile(102, "value")).c_str(),
                      (root.path() + moved).c_str()));
  root.write(moved, "1");
  EXPECT_EQ(1, SPI_PORT_ReadRequest(0));
  root.write(moved, "0");
  EXPECT_EQ(0, SPI_PORT_ReadRequest(0));
}

TEST(SpirelPortOpen, ARequestLineThatCannotBeReadIsLowAndSaidOnceEachWay) {
  DeviceRoot root;
  root.addGpio(102, "0");
  const std::string value = root.path() + root.gpioFile(102, "value");
  std::filesystem::remove(value);
  std::filesystem::create_directories(value);  // opens, but reads fail
  StreamCapture errors(cerror);
  SPI_PORT_InitRequest(0);
  EXPECT_EQ(0, SPI_PORT_ReadRequest(0));
  EXPECT_EQ(0, SPI_PORT_ReadRequest(0));
  std::filesystem::remove(value);
  root.setGpio(102, "1");
  EXPECT_EQ(1, SPI_PORT_ReadRequest(0));
  EXPECT_EQ(1, SPI_PORT_ReadRequest(0));
  EXPECT_EQ("SpirelPort 0: request line " + value + " cannot be read (" + strerror(EISDIR) +
                "), taken as low\nSpirelPort 0: request line " + value + " can be read again\n",
            errors.text());
}

TEST(SpirelPortOpen, OnlyModuleZeroHasARequestLine) {
  DeviceRoot root;
  root.addGpio(102, "1");
  SPI_PORT_InitRequest(0);
  SPI_PORT_InitRequest(1);
  SPI_PORT_InitRequest(5);  // outside the table: nothing happens
  EXPECT_EQ(1, SPI_PORT_ReadRequest(0));
  EXPECT_EQ(0, SPI_PORT_ReadRequest(1));
  EXPECT_EQ(0, SPI_PORT_ReadRequest(5));
}

}  // namespace
