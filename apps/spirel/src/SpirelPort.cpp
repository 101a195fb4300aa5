#include "SpirelPort.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "DevicePath.h"
#include "FatalReport.h"
#include "Gpio.h"
#include "HexLines.h"
#include "SpiDevice.h"
#include "Spirel.h"
#include "dbstrm.h"

const uint8_t spirelRequestWord[4] = {0x01, 0x00, 0x00, 0x00};
const uint8_t spirelInitWord[4] = {0x00, 0x49, 0x00, 0x05};

namespace {
constexpr uint8_t kIdleByte = SPI_IDLE_BYTE;
constexpr uint8_t kShortRead = 1, kLongRead = 3;
constexpr int kReplyReads = 5000;  // kReplyReadGapMs apart: 5 s for an answer to begin
constexpr int kReplyReadGapMs = 1;
constexpr long long kReplyWaitMs = static_cast<long long>(kReplyReads) * kReplyReadGapMs;
constexpr int kPurgeAttempts = 100;   // counted down before each attempt: 99 attempts
constexpr int kRestartAttempts = 50;  // likewise: 49 attempts
constexpr int kRestartPauseMs = 2000;
constexpr int kByteWiseWrite = 64;  // packets this long go out one byte per write
// A purge discards one message per attempt; no module message is longer
// than the largest register packet, so a longer run is not a message and
// the purge stops reading it there.
constexpr size_t kPurgeMessageLimit = 81932;

// Each module's request line, read on every pass; none for a module
// without one.
std::unique_ptr<GpioValueFile> gRequestLine[SPI_PORT_MAX_MODULES];

ssize_t deviceRead(int fd, void* buffer, size_t n) { return ::read(fd, buffer, n); }
ssize_t deviceWrite(int fd, const void* buffer, size_t n) { return ::write(fd, buffer, n); }
long long monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A line that cannot be read reads low; that it cannot, and that it can
// again, is said once each.
void reportRequestLineChange(int index, const GpioValueFile& line, int errorBefore) {
  const bool failing = line.error() != 0;
  if (failing == (errorBefore != 0)) return;
  cerror << "SpirelPort " << index << ": request line " << devicePath(line.boardPath());
  if (failing) {
    cerror << " cannot be read (" << strerror(line.error()) << "), taken as low" << std::endl;
  } else {
    cerror << " can be read again" << std::endl;
  }
}

int fileRequest(int index) {
  if (index < 0 || index >= SPI_PORT_MAX_MODULES || !gRequestLine[index]) return 0;
  GpioValueFile& line = *gRequestLine[index];
  const int errorBefore = line.error();
  const int level = line.level();
  reportRequestLineChange(index, line, errorBefore);
  return level;
}

const SpiPortIo kDeviceIo = {deviceRead, deviceWrite, GPIO_DelayMs, fileRequest, monotonicMs};
const SpiPortIo* gIo = &kDeviceIo;

int ringIndex(int index) { return index % SPI_PORT_RING_SIZE; }
}  // namespace

void SPI_PORT_SetIo(const SpiPortIo* io) { gIo = io != nullptr ? io : &kDeviceIo; }

void SPI_PORT_DelayMs(int n) { gIo->delayMs(n); }

void SPI_PORT_InitRequest(int index) {
  if (index < 0 || index >= SPI_PORT_MAX_MODULES) return;
  gRequestLine[index].reset();
  int gpio = GPIO_SPI_Init(index);
  if (gpio >= 0)
    gRequestLine[index] = std::make_unique<GpioValueFile>(GPIO_LinePath(gpio, "value"));
}

int SPI_PORT_ReadRequest(int index) { return gIo->readRequest(index); }

int SPI_PORT_Init(SpirelPort& port, int index) {
  port.port_ = index;
  const std::string path = SPI_DevicePath(index);
  int fd = SPI_DeviceOpen(index);
  if (fd < 0) {
    int error = errno;
    cstrmbc << "SPI_PORT_Init: Could not open " << path << std::endl;
    // The process ends here: say why even with the debug streams off.
    std::cerr << "SPI_PORT_Init: Could not open " << path << ": " << strerror(error) << std::endl;
    exit(SPIREL_EXIT_START_FAILED);
  }
  // A spidev never makes a read or write wait; a device that would (a
  // terminal standing in for one) must not hold up every module and client.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  port.fd_ = fd;
  cstrmbc << "SPI_PORT_Init: Successfully opened " << path << std::endl;
  SPI_PORT_InitRequest(index);
  port.requestLevel_ = 0;
  port.rxState_ = SPI_RX_IDLE;
  port.spiTxState_ = SPI_TX_NOT_IN_PROGRESS;
  port.txBuffered_ = 0;
  port.txRead_ = port.txWrite_ = port.rxRead_ = port.rxWrite_ = 0;
  port.rxCount_ = 0;
  port.initialised_ = port.initializeBridgeCo();
  return port.fd_;
}

uint8_t SpirelPort::readByte() {
  uint8_t byte;
  ssize_t n;
  do {
    n = gIo->read(fd_, &byte, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) return byte;
  // A device with nothing to give now (a terminal standing in for one) has
  // no message, which the module says with its idle byte.
  if (n < 0 && errno == EAGAIN) return kIdleByte;
  // A spidev clocks in every byte asked for: one that gives none has ended,
  // which loses the module as a failed read does.
  deviceLost(n < 0 ? errno : EIO);
}

void SpirelPort::deviceLost(int error) {
  // Said even with the debug streams off.
  cerror << "SpirelPort " << port_ << ": device " << SPI_DevicePath(port_) << " cannot be read ("
         << strerror(error) << "), the module is lost" << std::endl;
  std::cerr << "spirel: a module's device failed, stopping" << std::endl;
  exit(SPIREL_EXIT_MODULE_LOST);
}

bool SpirelPort::writeDevice(const uint8_t* data, int n) {
  int done = 0;
  while (done < n) {
    ssize_t written = gIo->write(fd_, data + done, static_cast<size_t>(n - done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const char* reason = written < 0 ? strerror(errno) : "nothing written";
      cstrmbc << "SpirelPort " << port_ << ": write failed after " << done << " of " << n
              << " bytes: " << reason << std::endl;
      return false;
    }
    done += static_cast<int>(written);
  }
  return true;
}

void SpirelPort::logBytes(const char* prefix, const uint8_t* data, int n) {
  char linePrefix[48];
  snprintf(linePrefix, sizeof linePrefix, prefix, port_);
  writePacketLines(cstrmbc, linePrefix, data, n, 16, "0x%02x ");
}

int SpirelPort::txPending() const {
  if (!txBuffered_) return 0;
  int pending = (txWrite_ - txRead_ + SPI_PORT_RING_SIZE) % SPI_PORT_RING_SIZE;
  return pending == 0 ? SPI_PORT_RING_SIZE : pending;
}

int SpirelPort::sendNBytes(const char* data, int n) {
  if (fd_ == 0) return 0;
  if (n <= 0) return 1;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
  if (rxState_ != SPI_RX_IDLE) {
    cstrmbc << "SpirelPort::sendNBytes port " << port_ << ", buffer " << n << " bytes" << std::endl;
    // Pending bytes are never overwritten: a packet that does not fit is
    // refused whole.
    if (txPending() + n > SPI_PORT_RING_SIZE) {
      cstrmbc << "SpirelPort " << port_ << ": tx buffer full, " << n << " bytes refused"
              << std::endl;
      return 0;
    }
    for (int i = 0; i < n; ++i) {
      txRing_[txWrite_] = bytes[i];
      txWrite_ = ringIndex(txWrite_ + 1);
    }
    txBuffered_ = 1;
    return 1;
  }
  if (bytes[0] == kShortRead || bytes[0] == kLongRead) enterReadPending();
  if (spiTxState_ == SPI_TX_READ_PENDING) {
    cstrmbc << "SpirelPort::sendNBytes port " << port_ << ": spiTxState_ --> SPI_TX_READ_PENDING"
            << std::endl;
  }
  cstrmbc << "SpirelPort::sendNBytes port " << port_ << ", " << n << " bytes" << std::endl;
  logBytes("SpirelPort %d TX: ", bytes, n);
  if (n < kByteWiseWrite) return writeDevice(bytes, n) ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    if (!writeDevice(bytes + i, 1)) return 0;
  }
  return 1;
}

void SpirelPort::sendByte(char byte) {
  if (fd_ == 0) return;
  const uint8_t value = static_cast<uint8_t>(byte);
  char text[64];
  snprintf(text, sizeof text, "SpirelPort::sendByte port %d: byte 0x%02x", port_, value);
  cstrmbc << text << std::endl;
  writeTxByte(value);
}

void SpirelPort::writeTxByte(uint8_t value) {
  if (spiTxState_ == SPI_TX_NOT_IN_PROGRESS) {
    if (value == kShortRead) {
      enterReadPending();
    } else {
      spiTxState_ = SPI_TX_IN_PROGRESS;
    }
  }
  writeDevice(&value, 1);
}

void SpirelPort::sendBufferedTx() {
  if (!txBuffered_ || rxState_ != SPI_RX_IDLE) return;
  cstrmbc << "SpirelPort " << port_ << ": BridgeCo tx buffered message" << std::endl;
  uint8_t pending[SPI_PORT_RING_SIZE];
  const int count = txPending();
  for (int i = 0; i < count; ++i) {
    pending[i] = txRing_[txRead_];
    txRead_ = ringIndex(txRead_ + 1);
  }
  // Logged as packets, not byte by byte, so that their secrets stay hidden.
  logBytes("SpirelPort %d TX: ", pending, count);
  for (int i = 0; i < count; ++i) writeTxByte(pending[i]);
  txBuffered_ = 0;
}

int SpirelPort::checkRequest() {
  requestLevel_ = static_cast<uint8_t>(SPI_PORT_ReadRequest(port_));
  if (requestLevel_ == 1 && rxState_ == SPI_RX_IDLE) {
    cstrmbc << "SpirelPort " << port_ << ": SPI_REQ_PENDING" << std::endl;
    sendNBytes(reinterpret_cast<const char*>(spirelRequestWord), sizeof spirelRequestWord);
    rxState_ = SPI_RX_MESSAGE_PENDING;
    cstrmbc << "SpirelPort " << port_ << ": SPI_RX_MESSAGE_PENDING" << std::endl;
    // The first read goes at once: a module often has its reply ready.
    replySinceMs_ = replyReadDueMs_ = gIo->nowMs();
  }
  return requestLevel_;
}

long long SpirelPort::msUntilReplyRead() const {
  const long long left = replyReadDueMs_ - gIo->nowMs();
  return left > 0 ? left : 0;
}

int SpirelPort::replyNotBegun() {
  const long long now = gIo->nowMs();
  if (now - replySinceMs_ >= kReplyWaitMs) {
    cstrmbc << "SpirelPort " << port_ << ": MSG_TIMEOUT" << std::endl;
    rxState_ = SPI_RX_IDLE;
    return MSG_TIMEOUT;
  }
  replyReadDueMs_ = now + kReplyReadGapMs;
  return SPI_RX_NO_MESSAGE;
}

void SpirelPort::abandonReply() {
  if (!awaitingReply()) return;
  cstrmbc << "SpirelPort " << port_ << ": reply abandoned" << std::endl;
  rxState_ = SPI_RX_IDLE;
  spiTxState_ = SPI_TX_NOT_IN_PROGRESS;
}

int SpirelPort::messageWaiting() {
  if (initialised_ == 0) return 0;
  requestLevel_ = static_cast<uint8_t>(SPI_PORT_ReadRequest(port_));
  return requestLevel_;
}

void SpirelPort::enterReadPending() {
  // A further read while one is outstanding does not extend the wait.
  if (spiTxState_ != SPI_TX_READ_PENDING) readPendingSinceMs_ = gIo->nowMs();
  spiTxState_ = SPI_TX_READ_PENDING;
}

void SpirelPort::dropOverdueRead() {
  if (spiTxState_ != SPI_TX_READ_PENDING) return;
  const long long waited = gIo->nowMs() - readPendingSinceMs_;
  if (waited < SPI_PORT_READ_ANSWER_MS) return;
  // An answer that never comes must not keep the module's own messages
  // waiting for the host's next read.
  cerror << "SpirelPort " << port_ << ": no answer to a read request for " << waited
         << " ms, watching the request line again" << std::endl;
  spiTxState_ = SPI_TX_NOT_IN_PROGRESS;
}

int SpirelPort::receive(int& length) {
  if (initialised_ == 0) return SPI_RX_NO_MESSAGE;
  // The request word of an awaited reply is a read too: the reply's own
  // time-out ends its wait.
  if (!awaitingReply()) dropOverdueRead();
  if (spiTxState_ != SPI_TX_READ_PENDING) checkRequest();

  if (awaitingReply() && msUntilReplyRead() > 0) return SPI_RX_NO_MESSAGE;
  uint8_t byte = readByte();
  if (awaitingReply() && byte == kIdleByte) return replyNotBegun();

  int result = SPI_RX_NO_MESSAGE;
  if (byte != kIdleByte) {
    rxState_ = SPI_RX_MESSAGE_IN_PROGRESS;
    cstrmbc << "SpirelPort " << port_ << ": SPI_RX_MESSAGE_IN_PROGRESS" << std::endl;
    int readNow = 0;
    for (;;) {
      rxRing_[rxWrite_] = byte;
      rxWrite_ = ringIndex(rxWrite_ + 1);
      ++rxCount_;
      ++readNow;
      if (rxCount_ == SPI_PORT_RING_SIZE) {
        // The rest of the message comes as a new one on the next poll.
        cstrmbc << "SpirelPort " << port_ << ": rx buffer full" << std::endl;
        length = SPI_PORT_RING_SIZE;
        return SPI_RX_MESSAGE_COMPLETE;
      }
      if (byte == kIdleByte) break;
      byte = readByte();
    }
    cstrmbc << "SpirelPort " << port_ << ": spiTxState_ --> SPI_TX_NOT_IN_PROGRESS" << std::endl;
    spiTxState_ = SPI_TX_NOT_IN_PROGRESS;
    cstrmbc << "SpirelPort " << port_ << ": rx " << readNow << " bytes complete" << std::endl;
    length = rxCount_;
    result = SPI_RX_MESSAGE_COMPLETE;
  }
  sendBufferedTx();
  return result;
}

int SpirelPort::read(char* destination) {
  if (initialised_ == 0) return 0;
  const int copied = rxCount_;
  for (int i = 0; i < copied; ++i) {
    destination[i] = static_cast<char>(rxRing_[rxRead_]);
    rxRead_ = ringIndex(rxRead_ + 1);
  }
  rxCount_ = 0;
  rxState_ = SPI_RX_IDLE;
  return copied;
}

int SpirelPort::initializeBridgeCo() {
  beginPurge();
  while (!advancePurge()) SPI_PORT_DelayMs(kReplyReadGapMs);
  return endPurge();
}

void SpirelPort::beginPurge() {
  purge_.level = SPI_PORT_ReadRequest(port_);
  purge_.counter = kPurgeAttempts;
  purge_.awaitingReply = false;
}

bool SpirelPort::advancePurge() {
  for (;;) {
    if (purge_.awaitingReply) {
      const uint8_t byte = readByte();
      ++purge_.reads;
      if (byte == kIdleByte && purge_.reads < kReplyReads) return false;
      purge_.awaitingReply = false;
      if (byte != kIdleByte) discardMessage(byte);
      purge_.level = SPI_PORT_ReadRequest(port_);
    }
    if (purge_.level != 1 || --purge_.counter <= 0) return true;
    cstrmbc << "PURGING: " << std::endl;
    sendNBytes(reinterpret_cast<const char*>(spirelRequestWord), sizeof spirelRequestWord);
    purge_.awaitingReply = true;
    purge_.reads = 0;
  }
}

void SpirelPort::discardMessage(uint8_t first) {
  std::vector<uint8_t> discarded;
  for (uint8_t byte = first;; byte = readByte()) {
    discarded.push_back(byte);
    if (byte == kIdleByte) break;
    if (discarded.size() > kPurgeMessageLimit) {
      cstrmbc << "SpirelPort " << port_ << ": purged " << kPurgeMessageLimit
              << " bytes without a terminator" << std::endl;
      break;
    }
  }
  writePacketLines(cstrmbc, "PURGING: ", discarded.data(), static_cast<int>(discarded.size()), 17,
                   "0x%02X ");
}

int SpirelPort::endPurge() {
  spiTxState_ = SPI_TX_NOT_IN_PROGRESS;
  if (purge_.counter > 0) {
    cstrmbc << "SpirelPort " << port_ << ": Initialize BridgeCo : DONE" << std::endl;
    return 1;
  }
  cstrmbc << "SpirelPort " << port_ << ": Initialize BridgeCo : TIMEOUT" << std::endl;
  return 0;
}

int SpirelPort::restartBridgeCo() {
  cstrmbc << "restartBridgeCo " << port_ << std::endl;
  restartCounter_ = kRestartAttempts;
  return nextRestartAttempt();
}

int SpirelPort::nextRestartAttempt() {
  if (SPI_PORT_ReadRequest(port_) == 1 && --restartCounter_ > 0) {
    beginPurge();
    restartStep_ = kPurging;
    return purgeForRestart();
  }
  restartStep_ = kNotRestarting;
  if (restartCounter_ > 0) {
    sendNBytes(reinterpret_cast<const char*>(spirelInitWord), sizeof spirelInitWord);
    cstrmbc << "restartBridgeCo " << port_ << ": complete" << std::endl;
    return SPI_RESTART_COMPLETE;
  }
  cstrmbc << "restartBridgeCo " << port_ << ": TIMEOUT" << std::endl;
  return SPI_RESTART_TIMED_OUT;
}

int SpirelPort::purgeForRestart() {
  if (!advancePurge()) {
    restartStepDueMs_ = gIo->nowMs() + kReplyReadGapMs;
    return SPI_RESTART_UNDER_WAY;
  }
  endPurge();
  restartStep_ = kPausing;
  restartStepDueMs_ = gIo->nowMs() + kRestartPauseMs;
  return SPI_RESTART_UNDER_WAY;
}

int SpirelPort::stepRestart() {
  ASSERT(restarting());
  if (msUntilRestartStep() > 0) return SPI_RESTART_UNDER_WAY;
  return restartStep_ == kPurging ? purgeForRestart() : nextRestartAttempt();
}

long long SpirelPort::msUntilRestartStep() const {
  const long long left = restartStepDueMs_ - gIo->nowMs();
  return left > 0 ? left : 0;
}

void SpirelPort::abandonRestart() {
  if (!restarting()) return;
  cstrmbc << "restartBridgeCo " << port_ << ": abandoned" << std::endl;
  restartStep_ = kNotRestarting;
  // A request word may wait for its reply: the purge ends here, and the
  // request line is watched again as after any purge.
  purge_.awaitingReply = false;
  spiTxState_ = SPI_TX_NOT_IN_PROGRESS;
}
