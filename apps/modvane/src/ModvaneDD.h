// modvane's updater object: the range of modules to update, their SPI
// devices and UARTs, and the two updates: the boot loader over the UART with
// XMODEM-CRC from the module's key menu, and the application, which the
// module fetches over HTTP itself while modvane drives it through its
// host-control registers on SPI. Every operation returns a report code (0 on
// success) and fills the error text that goes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ModuleAnswer.h"

class BcCmd;

// The highest module index of this product (one module).
int maxModuleIndex();
// Pulses the reset line of a module.
void resetModule(int moduleNumber);

// Bits of ModvaneDD::openPorts.
enum ModvanePorts : int {
  MODVANE_PORT_SPI = 1,
  MODVANE_PORT_UART = 2,
};

// XMODEM-CRC block: SOH, number, complement, 128 data bytes, CRC high first.
constexpr size_t XMODEM_DATA_SIZE = 128;
constexpr size_t XMODEM_BLOCK_SIZE = 3 + XMODEM_DATA_SIZE + 2;
constexpr uint8_t XMODEM_SOH = 0x01;
constexpr uint8_t XMODEM_EOT = 0x04;
constexpr uint8_t XMODEM_ACK = 0x06;
constexpr uint8_t XMODEM_NAK = 0x15;
constexpr uint8_t XMODEM_START_CRC = 0x43;  // 'C'
constexpr uint8_t XMODEM_PAD = 0xFF;
// Sends of a block after its first that a NAK or a silent receiver gets.
constexpr int XMODEM_MAX_RESENDS = 10;

class ModvaneDD {
 public:
  static constexpr int kMaxModules = 3;

  ModvaneDD(int moduleIndex, const std::string& url, const std::string& appPath,
            const std::string& bslPath);

  static int moduleNumber(int moduleIndex) { return moduleIndex + 1; }
  // Below 0: every module of the product; otherwise exactly that index.
  void setModuleRange(int moduleIndex);
  int firstModule() const { return firstModule_; }
  int lastModule() const { return lastModule_; }

  // Opens the SPI devices (bit MODVANE_PORT_SPI) and then the UARTs
  // (MODVANE_PORT_UART) of every module in range that is not open yet;
  // 110 + m or 120 + m with "Could not open <path>" for the first failure.
  int openPorts(int flags, std::string& errorText);
  // Takes descriptors the caller opened (a test's stand-ins) for a module.
  void usePorts(int moduleIndex, int spiFd, int uartFd);
  void resetModules();

  // Boot loader.
  int updateBsl(std::string& errorText);
  void enterBslMenu();
  int xmodemSend(const std::string& imagePath, std::string& errorText);
  // Appends one byte to the XMODEM frame (ignored once the frame is full).
  void putChar(uint8_t byte);
  static uint16_t crc16Update(uint16_t crc, uint8_t byte);

  // Application.
  int updateApplication(std::string& errorText);
  int setBslMode(std::string& errorText);
  // One answer of the module: MODULE_ANSWER_OK, _NONE after `tries` reads
  // that found nothing, or _OVERFLOW.
  int readResponse(int fd, int tries, ModuleAnswer& answer);
  int waitForIp(int moduleIndex, std::string& address, std::string& errorText);
  int downloadAndFlash(int moduleIndex, std::string& errorText);
  static void showProgress(int percentage);

 private:
  void startFrame(uint8_t blockNumber);
  // Sends the frame to one module and waits for its ACK, resending on a NAK
  // or silence; 0 or the block-ACK failure code.
  int sendBlock(int moduleIndex, std::string& errorText);
  void writeKeyToUarts(uint8_t key);
  // Takes what a module sent before the next block's (or the end's) last
  // byte is written: answers to nothing, counted as noise. False when they
  // cannot come from a boot loader: an acknowledge before the first block.
  bool takeNoise(int moduleIndex, long blocksSent);
  // The transfer's failure when a module's answers do not fit the blocks sent.
  int refuseNoise(int moduleIndex, std::string& errorText);
  // Writes a register packet in its raw form to a module's SPI device.
  void sendPacket(int moduleIndex, const BcCmd& packet);
  // Writes the packet and reads the answer (5000 tries).
  int query(int moduleIndex, const BcCmd& packet, ModuleAnswer& answer);
  int downloadImage(int moduleIndex, std::string& errorText);
  int writeImage(int moduleIndex, std::string& errorText);
  // One HCR Status poll of the download or write phase: 0 with the status,
  // or the code of a failed read (readError, the text naming what was being
  // done) or of a download error the module reports.
  int pollHcrStatus(int moduleIndex, const char* doing, int readError, HcrStatus& status,
                    std::string& errorText);
  // The report of a module's download error code, as both phases give it.
  int reportDownloadError(int moduleIndex, uint8_t code, std::string& errorText);

  std::string appPath_;
  std::string bslPath_;
  std::string url_;
  int firstModule_ = 0;
  int lastModule_ = 0;
  int spiFd_[kMaxModules] = {-1, -1, -1};
  int uartFd_[kMaxModules] = {-1, -1, -1};
  uint8_t frame_[XMODEM_BLOCK_SIZE] = {};
  uint8_t* frameCursor_ = frame_;
  int frameLength_ = 0;
  // Per module: bytes of the transfer that answered nothing sent.
  long noiseBytes_[kMaxModules] = {0, 0, 0};
};
