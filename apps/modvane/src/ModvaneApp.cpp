// Application update: over SPI the module is switched to its boot loader's
// command line, waits for a network address, is given the download URL, and
// downloads and writes its image while modvane polls its HCR Status.
#include <cstdio>
#include <iostream>
#include <vector>

#include "BcCmd.h"
#include "BcReg.h"
#include "ModvaneDD.h"
#include "ModvaneIo.h"
#include "ModvaneReport.h"
#include "ModvaneTime.h"

namespace {
// HCR Ctl commands (data byte 0; byte 1 is always 0x20).
constexpr uint8_t kHcrBootLoaderCommandLine = 0x21;
constexpr uint8_t kHcrStartDownload = 0x26;
constexpr uint8_t kHcrWriteImage = 0x23;
constexpr uint8_t kHcrEndUpdate = 0x24;
constexpr uint8_t kHcrArgument = 0x20;

// Counts reads of the first answer byte. With the 1 ms pause between them, a silent module costs
// about 5 seconds.
constexpr int kAnswerTries = 5000;
constexpr int kBootWaitSteps = 6;
constexpr int kBootWaitStepMs = 5000;
constexpr int kBeforeStatusReadMs = 1000;
constexpr int kIpPolls = 120;
constexpr int kIpPollGapMs = 1000;
constexpr int kIpNoticeBeforePoll = 2;  // the notice comes before the third poll
// At 100 ms a poll this gives the download about 60 seconds, plus the time the queries take. The
// write phase gets about 20 seconds to start and then 60 to finish.
constexpr int kDownloadPolls = 600;
constexpr int kStartPolls = 200;
constexpr int kWritePolls = 600;
constexpr int kStatusPollGapMs = 100;
constexpr int kProgressStep = 5;
const char kNoAddress[] = "0.0.0.0";
// File Transfer data before the URL.
const uint8_t kFileTransferHeader[8] = {0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00};

BcCmd hcrCommand(uint8_t command) {
  return BcCmd(BC_CMD_SHORT_WRITE, BC_REG_HCR_CTL, command, kHcrArgument);
}
BcCmd shortRead(uint8_t reg) { return BcCmd(BC_CMD_SHORT_READ, reg, 0, 0); }

// The buffer fits two digits and the terminator. There is no leading zero: 5 becomes "5", not
// "05".
std::string hexByte(uint8_t b) {
  char text[4];
  snprintf(text, sizeof text, "%x", b);
  return text;
}
}  // namespace

// All modules in range are switched to the boot loader together, but they download and write one
// after another. The first failure resets the module concerned and ends the run, so modules after
// it get no image.
int ModvaneDD::updateApplication(std::string& errorText) {
  std::cout << "Application update" << std::endl;
  int result = openPorts(MODVANE_PORT_SPI | MODVANE_PORT_UART, errorText);
  if (result != 0) return result;
  result = setBslMode(errorText);
  if (result != 0) return result;
  std::cout << "   Ready to update via HTTP" << std::endl;
  for (int i = firstModule_; i <= lastModule_; ++i) {
    // The index i selects the module's device, while the number m is used for messages, resets and
    // exit codes; the two must not be swapped.
    const int m = moduleNumber(i);
    std::cout << "   Module " << m << " Application update START" << std::endl;
    result = downloadAndFlash(i, errorText);
    if (result != 0) {
      std::cout << "   Application update FAIL" << std::endl;
      resetModule(m);
      return result;
    }
    std::cout << "   Application update SUCCESS" << std::endl;
  }
  return 0;
}

int ModvaneDD::setBslMode(std::string& errorText) {
  std::cout << "   Set modules to BSL command line..." << std::endl;
  // The command goes to the whole range before the wait, so the 30 seconds (6 steps of 5000 ms)
  // are spent once and not per module.
  for (int i = firstModule_; i <= lastModule_; ++i) sendPacket(i, hcrCommand(kHcrBootLoaderCommandLine));
  std::cout << "   Wait " << kBootWaitSteps * kBootWaitStepMs / 1000 << " seconds for BSL to boot"
            << std::flush;
  for (int step = 0; step < kBootWaitSteps; ++step) {
    delayMs(kBootWaitStepMs);
    std::cout << "." << std::flush;
  }
  std::cout << std::endl << "   Verifying modules are in bootloader mode" << std::endl;
  for (int i = firstModule_; i <= lastModule_; ++i) {
    const int m = moduleNumber(i);
    delayMs(kBeforeStatusReadMs);
    ModuleAnswer answer;
    const int read = query(i, shortRead(BC_REG_DEVICE_STATUS), answer);
    // A module that does not answer and one that answers with another status get different errors.
    // Either one stops the update before any download has begun.
    if (read != MODULE_ANSWER_OK) {
      errorText = "Boot to BSL on module " + std::to_string(m) + ", " + statusReadErrorText(read) +
                  " error reading Status register";
      std::cout << "   " << errorText << std::endl;
      return errorToExitCode(MODVANE_ERR_BSL_STATUS_READ, m);
    }
    if (!isBootLoaderMode(answer.data0())) {
      errorText = "Module " + std::to_string(m) +
                  " not in BOOTLOADER_MODE. Read Device Status register response: 0x" +
                  hexByte(answer.data0()) + " 0x" + hexByte(answer.data1());
      return errorToExitCode(MODVANE_ERR_NOT_IN_BSL, m);
    }
    std::cout << "   Module " << m << ": in BOOTLOADER_MODE" << std::endl;
  }
  return 0;
}

// The byte 0xFF has two meanings here: before the first other byte it says that the module has
// nothing to send yet, and after it 0xFF ends the answer. For example, FF FF 01 02 22 32 FF stores
// four bytes, which decode as progress (0x22) of 50 per cent (0x32).
int ModvaneDD::readResponse(int fd, int tries, ModuleAnswer& answer) {
  answer.clear();
  uint8_t byte = readSpiByte(fd);
  for (int read = 1; byte == MODULE_ANSWER_END; ++read) {
    // The read before the loop counts as the first, so 5000 tries mean 5000 reads with 4999 pauses
    // between them.
    if (read >= tries) return MODULE_ANSWER_NONE;
    delayMs(1);
    byte = readSpiByte(fd);
  }
  // Once the answer has begun there is no pause between reads. A 64th byte without an end mark
  // gives the overflow result, and reading stops there.
  for (; byte != MODULE_ANSWER_END; byte = readSpiByte(fd))
    if (!answer.append(byte)) return MODULE_ANSWER_OVERFLOW;
  return MODULE_ANSWER_OK;
}

int ModvaneDD::query(int moduleIndex, const BcCmd& packet, ModuleAnswer& answer) {
  sendPacket(moduleIndex, packet);
  return readResponse(spiFd_[moduleIndex], kAnswerTries, answer);
}

int ModvaneDD::waitForIp(int moduleIndex, std::string& address, std::string& errorText) {
  const int m = moduleNumber(moduleIndex);
  address = kNoAddress;
  // With a second between polls, a module has about two minutes to get an address. A failed read
  // ends the wait at once instead of using up a poll.
  for (int poll = 0; poll < kIpPolls; ++poll) {
    if (poll == kIpNoticeBeforePoll)
      std::cout << "   Waiting for module " << m << " to obtain an IP Address..." << std::endl;
    ModuleAnswer answer;
    if (query(moduleIndex, BcCmd(BC_CMD_LONG_READ, BC_REG_IP_ADDRESS, nullptr, 0), answer) !=
        MODULE_ANSWER_OK) {
      errorText = "   Timeout reading module IP Address register";
      std::cout << errorText << std::endl;
      return errorToExitCode(MODVANE_ERR_IP_READ, m);
    }
    address = answer.text();
    if (address != kNoAddress) return 0;
    delayMs(kIpPollGapMs);
  }
  errorText = "Timeout waiting for module " + std::to_string(m) + " to get an IP Address";
  return errorToExitCode(MODVANE_ERR_NO_IP, m);
}

// Values that are not multiples of 5 print nothing, so a jump from 34 to 36 leaves the old line
// standing. The carriage return lets the next value overwrite this one, and 100 ends the line.
void ModvaneDD::showProgress(int percentage) {
  if (percentage % kProgressStep != 0) return;
  std::cout << "      Update progress: " << percentage << "%\r";
  if (percentage == HCR_PERCENT_DONE) std::cout << "\n";
  std::cout << std::flush;
}

int ModvaneDD::reportDownloadError(int moduleIndex, uint8_t code, std::string& errorText) {
  const int m = moduleNumber(moduleIndex);
  // The code appears in decimal: 0x21 gives "Download ERROR 33: CRC error". A code outside the
  // table is shown as "Undefined" and gets the matching internal error.
  const std::string text =
      "Download ERROR " + std::to_string(code) + ": " + downloadErrorText(code);
  std::cout << "\n   " << text << std::endl;
  errorText = text + ", while downloading image via HTTP on module " + std::to_string(m);
  return errorToExitCode(downloadError(code), m);
}

// Returns 0 only when an answer was read and it is not an error, so callers need to handle just
// Done, Progress and Other. On a failed read status is left unset and must not be used. The
// readError argument lets the download and write phases report different codes for the same
// failure.
int ModvaneDD::pollHcrStatus(int moduleIndex, const char* doing, int readError, HcrStatus& status,
                             std::string& errorText) {
  const int m = moduleNumber(moduleIndex);
  ModuleAnswer answer;
  const int read = query(moduleIndex, shortRead(BC_REG_HCR_STATUS), answer);
  if (read != MODULE_ANSWER_OK) {
    errorText = doing + std::to_string(m) + ", " + statusReadErrorText(read) +
                " error reading HCR Status register";
    std::cout << "\n" << errorText << std::endl;
    return errorToExitCode(readError, m);
  }
  status = decodeHcrStatus(answer);
  if (status.kind == HcrStatus::Error) return reportDownloadError(moduleIndex, status.value, errorText);
  return 0;
}

// The steps build on each other: the module needs an address before it can fetch the URL, the URL
// before the start command, and the complete image before the write command. An early return
// leaves the reset to updateApplication.
int ModvaneDD::downloadAndFlash(int moduleIndex, std::string& errorText) {
  std::string address;
  int result = waitForIp(moduleIndex, address, errorText);
  if (result != 0) return result;
  std::cout << "      BridgeCo IP Address: " << address << std::endl;
  std::cout << "      Image file: " << url_ << std::endl;

  std::vector<uint8_t> transfer(kFileTransferHeader, kFileTransferHeader + sizeof kFileTransferHeader);
  transfer.insert(transfer.end(), url_.begin(), url_.end());
  // The URL goes out with a closing 0 byte: 8 header bytes and a 40-character URL make 49 bytes.
  transfer.push_back(0);
  sendPacket(moduleIndex, BcCmd(BC_CMD_LONG_WRITE, BC_REG_FILE_TRANSFER, transfer.data(),
                                static_cast<int>(transfer.size())));
  std::cout << "      Downloading image to module " << moduleNumber(moduleIndex) << std::endl;
  sendPacket(moduleIndex, hcrCommand(kHcrStartDownload));
  result = downloadImage(moduleIndex, errorText);
  if (result != 0) return result;

  std::cout << "      Updating firmware image on module " << moduleNumber(moduleIndex) << std::endl;
  sendPacket(moduleIndex, hcrCommand(kHcrWriteImage));
  result = writeImage(moduleIndex, errorText);
  if (result != 0) return result;
  sendPacket(moduleIndex, hcrCommand(kHcrEndUpdate));
  return 0;
}

int ModvaneDD::downloadImage(int moduleIndex, std::string& errorText) {
  const int m = moduleNumber(moduleIndex);
  int percentage = 0;
  for (int pollsLeft = kDownloadPolls; percentage < HCR_PERCENT_DONE; --pollsLeft) {
    delayMs(kStatusPollGapMs);
    // The loop tests the percentage before this check is reached, so a download that completes on
    // the 600th poll still succeeds.
    if (pollsLeft == 0) {
      std::cout << "\n   Error!" << std::endl;
      errorText = "Only " + std::to_string(percentage) + "% complete sending img HTTP on module " +
                  std::to_string(m);
      return errorToExitCode(MODVANE_ERR_DL_INCOMPLETE, m);
    }
    // A failed download is reported here as in the write phase, not taken
    // for a percentage.
    HcrStatus status;
    const int polled =
        pollHcrStatus(moduleIndex, "Sending img HTTP to module ", MODVANE_ERR_DL_STATUS_READ, status, errorText);
    if (polled != 0) return polled;
    // Done carries the value 0x20, which would read as 32 per cent, so it is turned into 100 to
    // end the loop.
    percentage = status.kind == HcrStatus::Done ? HCR_PERCENT_DONE : status.value;
    showProgress(percentage);
  }
  return 0;
}

// Moves from Waiting to Writing at the first progress answer, and from Writing to Finished at
// Done. A read failure or a reported download error ends it in either phase.
int ModvaneDD::writeImage(int moduleIndex, std::string& errorText) {
  enum Phase { Waiting, Writing, Finished };
  const int m = moduleNumber(moduleIndex);
  Phase phase = Waiting;
  int pollsLeft = kStartPolls;
  int percentage = 0;
  std::cout << "      Waiting for update to start..." << std::flush;
  while (phase != Finished) {
    if (pollsLeft == 0) {
      // Running out of polls is no success: the image may be half written.
      std::cout << "\n   Error!" << std::endl;
      errorText = phase == Waiting
                      ? "Timeout waiting for image write to start on module " + std::to_string(m)
                      : "Only " + std::to_string(percentage) + "% complete writing img on module " +
                            std::to_string(m);
      return errorToExitCode(MODVANE_ERR_WRITE_INCOMPLETE, m);
    }
    --pollsLeft;
    delayMs(kStatusPollGapMs);
    HcrStatus status;
    const int polled =
        pollHcrStatus(moduleIndex, "Writing img on module ", MODVANE_ERR_WRITE_STATUS_READ, status, errorText);
    if (polled != 0) return polled;
    if (phase == Waiting) {
      // A Done that arrives before any progress does not count as success, since the download
      // phase can end on that same status. It just prints a dot and uses up a poll.
      if (status.kind == HcrStatus::Progress) {
        std::cout << std::endl;
        percentage = status.value;
        showProgress(percentage);
        phase = Writing;
        // The write gets a fresh budget, however many polls the start took.
        pollsLeft = kWritePolls;
      } else {
        std::cout << "." << std::flush;
      }
    } else if (status.kind == HcrStatus::Progress) {
      // Progress of 100 per cent does not finish the phase; the loop goes on until the module
      // answers Done or the polls run out.
      percentage = status.value;
      showProgress(percentage);
    } else if (status.kind == HcrStatus::Done) {
      showProgress(HCR_PERCENT_DONE);
      phase = Finished;
    }
  }
  return 0;
}
