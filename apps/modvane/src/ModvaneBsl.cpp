// Boot-loader upload: the module's key menu over its UART, then the image
// with XMODEM-CRC, each block to every module in range before their
// acknowledges are awaited.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "ModvaneDD.h"
#include "ModvaneIo.h"
#include "ModvaneReport.h"
#include "ModvaneTime.h"

namespace {
// Boot-menu keys: 0x01 opens the menu, '1' starts the XMODEM receiver, '4'
// leaves the menu after the transfer.
constexpr uint8_t kKeyMenu = 0x01;
constexpr uint8_t kKeyReceive = '1';
constexpr uint8_t kKeyLeave = '4';

constexpr int kResetSettleMs = 1000;
constexpr int kMenuSettleMs = 3000;
constexpr int kReceiverSettleMs = 2000;
constexpr int kEotGapMs = 100;
constexpr int kAfterLeaveKeyMs = 500;
constexpr int kAfterTransferMs = 5000;
// Time-outs: the receiver repeats its start byte for a while; a block gets
// the usual XMODEM time-out per send; the end is acknowledged at once.
constexpr int kStartTimeoutMs = 10000;
constexpr int kBlockTimeoutMs = 10000;
constexpr int kEotAckTimeoutMs = 2000;
constexpr long kProgressEveryBlocks = 100;
constexpr long long kWholeImagePercent = 100;
// Bytes taken as noise in one look at a line: a line that sends faster than
// they are read must not hold the transfer; what is left is taken later.
constexpr size_t kNoiseReadLimit = 4096;

// The share of the image sent, in whole per cent. Blocks go whole, the
// last one padded, so the bytes sent pass the image's size at the end (a
// 300-byte image goes as 384 bytes): the share stops at all of it. An empty
// image is all sent with its one block of padding.
long long sentPercentage(long long bytesSent, long long size) {
  if (size <= 0) return kWholeImagePercent;
  return std::min(kWholeImagePercent, bytesSent * kWholeImagePercent / size);
}

// The image's size in bytes; 0 when it cannot be taken.
long long fileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}
}  // namespace

int ModvaneDD::updateBsl(std::string& errorText) {
  const int opened = openPorts(MODVANE_PORT_SPI | MODVANE_PORT_UART, errorText);
  if (opened != 0) return opened;
  std::cout << "Preparing to update BSL..." << std::endl;
  enterBslMenu();
  std::cout << "BSL update START" << std::endl;
  const int sent = xmodemSend(bslPath_, errorText);
  if (sent != 0) return sent;
  writeKeyToUarts(kKeyLeave);
  delayMs(kAfterLeaveKeyMs);
  std::cout << "BSL update SUCCESS" << std::endl;
  return 0;
}

void ModvaneDD::enterBslMenu() {
  resetModules();
  delayMs(kResetSettleMs);
  writeKeyToUarts(kKeyMenu);
  delayMs(kMenuSettleMs);
  writeKeyToUarts(kKeyReceive);
}

void ModvaneDD::writeKeyToUarts(uint8_t key) {
  for (int i = firstModule_; i <= lastModule_; ++i)
    writeAll(uartFd_[i], &key, 1, scaledMs(kBlockTimeoutMs));
}

uint16_t ModvaneDD::crc16Update(uint16_t crc, uint8_t byte) {
  crc = static_cast<uint16_t>(crc ^ (byte << 8));
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  return crc;
}

void ModvaneDD::putChar(uint8_t byte) {
  if (frameLength_ >= static_cast<int>(XMODEM_BLOCK_SIZE)) return;
  *frameCursor_++ = byte;
  ++frameLength_;
}

void ModvaneDD::startFrame(uint8_t blockNumber) {
  frameCursor_ = frame_;
  frameLength_ = 0;
  putChar(XMODEM_SOH);
  putChar(blockNumber);
  putChar(static_cast<uint8_t>(~blockNumber));
}

int ModvaneDD::sendBlock(int moduleIndex, std::string& errorText) {
  const int uart = uartFd_[moduleIndex];
  // The first send went to every module together; a NAK or silence gets
  // the same block again.
  for (int send = 0; send <= XMODEM_MAX_RESENDS; ++send) {
    if (send > 0) writeAll(uart, frame_, static_cast<size_t>(frameLength_), scaledMs(kBlockTimeoutMs));
    if (awaitByte(uart, {XMODEM_ACK, XMODEM_NAK}, scaledMs(kBlockTimeoutMs), &noiseBytes_[moduleIndex]) ==
        XMODEM_ACK)
      return 0;
  }
  const int m = moduleNumber(moduleIndex);
  errorText = "While sending image via UART, timeout waiting for write ACK on module " + std::to_string(m);
  return errorToExitCode(MODVANE_ERR_BLOCK_ACK, m);
}

bool ModvaneDD::takeNoise(int moduleIndex, long blocksSent) {
  for (uint8_t byte : readPending(uartFd_[moduleIndex], kNoiseReadLimit)) {
    if (blocksSent == 0) {
      // Until the first block a receiver repeats its start byte; it has
      // nothing to acknowledge yet.
      if (byte == XMODEM_START_CRC) continue;
      if (byte == XMODEM_ACK) return false;
    }
    ++noiseBytes_[moduleIndex];
  }
  return true;
}

int ModvaneDD::refuseNoise(int moduleIndex, std::string& errorText) {
  const int m = moduleNumber(moduleIndex);
  errorText = "While sending image via UART, the answers of module " + std::to_string(m) +
              " do not fit the blocks sent";
  return errorToExitCode(MODVANE_ERR_BLOCK_ACK, m);
}

int ModvaneDD::xmodemSend(const std::string& imagePath, std::string& errorText) {
  const long long size = fileSize(imagePath);
  std::ifstream image(imagePath, std::ios::binary);
  if (!image) {
    errorText = "Unable to open BSL file";
    return errorToExitCode(MODVANE_ERR_BSL_FILE, 0);
  }

  std::cout << "   Waiting for xmodem init.." << std::flush;
  for (int i = firstModule_; i <= lastModule_; ++i) {
    std::cout << "." << std::flush;
    noiseBytes_[i] = 0;
    const int start = awaitByte(uartFd_[i], {XMODEM_START_CRC, XMODEM_ACK}, scaledMs(kStartTimeoutMs));
    if (start == XMODEM_ACK) return refuseNoise(i, errorText);
    if (start < 0) {
      const int m = moduleNumber(i);
      errorText = "Timeout waiting for xmodem init on module " + std::to_string(m);
      return errorToExitCode(MODVANE_ERR_XMODEM_INIT, m);
    }
  }
  std::cout << "\n   Transferring file to modules..." << std::endl;
  delayMs(kReceiverSettleMs);

  uint8_t blockNumber = 1;  // 8 bits: after 255 comes 0
  long long blocks = 0, bytesSent = 0, percentage = 0;
  for (bool last = false; !last; ++blockNumber) {
    startFrame(blockNumber);
    uint16_t crc = 0;
    for (size_t k = 0; k < XMODEM_DATA_SIZE; ++k) {
      const int c = image.get();
      // From the end of the file on, the block is padded and is the last;
      // an image of whole blocks ends with one block of padding.
      if (c == std::char_traits<char>::eof()) last = true;
      const uint8_t byte = last ? XMODEM_PAD : static_cast<uint8_t>(c);
      putChar(byte);
      crc = crc16Update(crc, byte);
    }
    putChar(static_cast<uint8_t>(crc >> 8));
    putChar(static_cast<uint8_t>(crc & 0xFF));
    // What arrived so far cannot answer this block.
    for (int i = firstModule_; i <= lastModule_; ++i)
      if (!takeNoise(i, blocks)) return refuseNoise(i, errorText);
    for (int i = firstModule_; i <= lastModule_; ++i)
      writeAll(uartFd_[i], frame_, static_cast<size_t>(frameLength_), scaledMs(kBlockTimeoutMs));

    ++blocks;
    bytesSent = blocks * static_cast<long long>(XMODEM_DATA_SIZE);
    percentage = sentPercentage(bytesSent, size);
    if (blocks % kProgressEveryBlocks == 0)
      std::cout << "   Packet: " << blocks << " " << percentage << "%\r" << std::flush;

    for (int i = firstModule_; i <= lastModule_; ++i) {
      const int acknowledged = sendBlock(i, errorText);
      if (acknowledged != 0) return acknowledged;
      // A boot loader's stray bytes stay few; a line that keeps sending
      // bytes (acknowledges among them) only looks like one.
      if (noiseBytes_[i] > blocks) return refuseNoise(i, errorText);
    }
  }
  image.close();
  std::cout << "   Packet: " << blocks << " " << percentage << "%" << std::endl;
  std::cout << "   Sent " << bytesSent << " bytes" << std::endl;

  delayMs(kEotGapMs);
  for (int i = firstModule_; i <= lastModule_; ++i) {
    takeNoise(i, blocks);
    if (noiseBytes_[i] > blocks) return refuseNoise(i, errorText);
  }
  writeKeyToUarts(XMODEM_EOT);
  delayMs(kEotGapMs);
  std::cout << "   Waiting for EOT ACK" << std::endl;
  for (int i = firstModule_; i <= lastModule_; ++i) {
    const int m = moduleNumber(i);
    if (awaitByte(uartFd_[i], {XMODEM_ACK}, scaledMs(kEotAckTimeoutMs), &noiseBytes_[i]) != XMODEM_ACK) {
      std::cout << "   Module " << m << ": TIMEOUT" << std::flush;
      errorText = "Send BSL img via UART, timeout waiting for EOT ACK from module " + std::to_string(m);
      return errorToExitCode(MODVANE_ERR_EOT_ACK, m);
    }
    std::cout << "   Module " << m << ": PASS" << std::endl;
  }
  delayMs(kAfterTransferMs);
  return 0;
}
