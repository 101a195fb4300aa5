/*
 * Drives the coprocessor through its registers over the installed AcpBus transport. Every sequence
 * is built from two primitives, one register write and one register read, which need the
 * descriptor that acpOpen stores in the device and fail while it is negative. Multi-byte numbers
 * are reversed after reading, so callers receive them least significant byte first, while
 * certificate, challenge and signature data pass through unchanged. Signing loads the challenge,
 * starts the chip, polls its status and only then fetches the result. Any failed step ends its
 * sequence with kAcpFailed.
 */
#include "AcpDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "AcpBus.h"
#include "AcpLog.h"
#include "DevicePath.h"

AcpDevice theAcpDevice;

namespace {
constexpr const char* kBusDevice = "/dev/i2c-0";
constexpr int kChipAddress = 0x10;

// Control and status register values.
constexpr char kStartSignature = 1;
constexpr unsigned char kStatusBusy = 0;
constexpr unsigned char kStatusErrorBit = 0x80;

// A chip that never finishes must not stall the daemon: after this long the
// signature counts as failed. Signing takes the chip a fraction of this.
constexpr std::chrono::seconds kSignatureTimeLimit(2);
// One pause per poll keeps the wait to about 2000 status reads at most within the two-second
// limit; each read also logs a line.
constexpr std::chrono::milliseconds kPollPause(1);

// A two-byte number as the sequences hand it on, least significant byte first.
int lengthField(const char* field) {
  // The bytes 84 03 give 0x0384, which is 900. The casts stop a byte of 0x80 or more from being
  // sign-extended, so the result stays within 0 to 65535 and is never negative.
  return static_cast<unsigned char>(field[0]) | static_cast<unsigned char>(field[1]) << 8;
}

// Reads a register and reverses it from the chip's byte order.
int readNumber(AcpDevice& device, int reg, int length, char* destination) {
  if (acpReadReg(device, reg, length, destination) != kAcpDone) return kAcpFailed;
  // Reversed in place: a length that the chip sends as 03 84 is left as 84 03, the order
  // lengthField expects.
  acpSwapBytes(destination, length);
  return kAcpDone;
}

// Polls the status register until the chip is no longer busy: the status, or
// kAcpFailed when a read failed or the time ran out.
int waitForSignature(AcpDevice& device) {
  // The steady clock is used so that setting the time of day neither shortens nor extends the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + kSignatureTimeLimit;
  for (;;) {
    char status = kStatusBusy;
    if (acpReadReg(device, kAcpRegControlStatus, 1, &status) != kAcpDone) return kAcpFailed;
    if (static_cast<unsigned char>(status) != kStatusBusy) return static_cast<unsigned char>(status);
    // Checked only after a read, so the status is read at least once, and a chip found finished on
    // the last read still counts even if the limit has just passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      cacp << "Validation timed out" << std::endl;
      return kAcpFailed;
    }
    std::this_thread::sleep_for(kPollPause);
  }
}
}  // namespace

int acpOpen(AcpDevice& device) {
  const std::string path = devicePath(kBusDevice);
  device.fd = ACPBUS_Get().open(path.c_str());
  if (device.fd < 0) {
    cacp << "Error opening file:" << path << std::endl;
    return kAcpFailed;
  }
  if (ACPBUS_Get().selectSlave(device.fd, kChipAddress) != 0)
    cacp << "Failed to set slave address" << std::endl;
  cacp << "ACP open" << std::endl;
  return kAcpDone;
}

// Both accesses leave cacp in hexadecimal, as every later line of the log
// expects.
int acpWriteReg(AcpDevice& device, int reg, int length, const char* data) {
  cacp << "Write reg:" << std::hex << reg << " Len:" << length << std::endl;
  if (device.fd < 0) {
    cacp << "Invalid fdACP" << std::endl;
    return kAcpFailed;
  }
  if (length < 0 || length > kAcpMaxWriteData) return kAcpFailed;
  char transfer[1 + kAcpMaxWriteData];
  transfer[0] = static_cast<char>(reg);
  if (length > 0) memcpy(transfer + 1, data, length);
  const ssize_t total = 1 + length;
  return ACPBUS_Get().write(device.fd, transfer, total) == total ? kAcpDone : kAcpFailed;
}

// Reading takes two transfers: a one-byte write that selects the register, then the read itself.
// The caller must provide room for length bytes, as no capacity is passed, and must not use the
// destination after a failure, since a short read may have filled part of it.
int acpReadReg(AcpDevice& device, int reg, int length, char* destination) {
  cacp << "Read reg:" << std::hex << reg << " Len:" << length << std::endl;
  if (device.fd < 0) {
    cacp << "Invalid fdACP" << std::endl;
    return kAcpFailed;
  }
  if (length < 0) return kAcpFailed;
  const char number = static_cast<char>(reg);
  if (ACPBUS_Get().write(device.fd, &number, 1) != 1) return kAcpFailed;
  return ACPBUS_Get().read(device.fd, destination, length) == length ? kAcpDone : kAcpFailed;
}

char* acpSwapBytes(char* data, int length) {
  std::reverse(data, data + length);
  return data;
}

void acpDumpHex(const char* name, const char* data, int length) {
  std::string text = std::string(name) + "\n";
  for (int i = 0; i < length; ++i) {
    char hex[4];
    // Two digits, a blank and the terminator fill the four bytes exactly. Without the cast a byte
    // such as 0x90 could be sign-extended and print as FFFFFF90, cut off by the buffer size.
    snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(data[i]));
    text += hex;
    if ((i + 1) % 16 == 0) text += '\n';
  }
  text += '\n';
  std::cerr << text << std::flush;
}

int acpReadDeviceId(AcpDevice& device, char* deviceId) {
  return readNumber(device, kAcpRegDeviceId, kAcpDeviceIdLength, deviceId);
}

// Fills info with device ID, protocol version, certificate length and certificate, but returns the
// certificate length only. The fixed fields are written before capacity is looked at, so the
// buffer must at least hold those.
int acpReadInfo(AcpDevice& device, char* info, int capacity) {
  char* deviceId = info;
  char* version = deviceId + kAcpDeviceIdLength;
  char* certificateLength = version + kAcpProtocolVersionLength;
  char* certificate = info + kAcpInfoHeaderLength;
  if (readNumber(device, kAcpRegDeviceId, kAcpDeviceIdLength, deviceId) != kAcpDone ||
      readNumber(device, kAcpRegProtocolVersion, kAcpProtocolVersionLength, version) != kAcpDone ||
      readNumber(device, kAcpRegCertificateLength, kAcpLengthFieldLength, certificateLength) !=
          kAcpDone) {
    return kAcpFailed;
  }
  const int length = lengthField(certificateLength);
  // The register reads above left cacp in hexadecimal, so a size of 900 is logged as 384.
  cacp << "certificateSize: " << length << std::endl;
  // The length comes from the chip and can be as high as 65535, so it is checked before that many
  // bytes are read into the caller's buffer.
  if (length > capacity - kAcpInfoHeaderLength) return kAcpFailed;
  if (acpReadReg(device, kAcpRegCertificateData, length, certificate) != kAcpDone) return kAcpFailed;
  acpDumpHex("deviceId", deviceId, kAcpDeviceIdLength);
  acpDumpHex("protocolVersion", version, kAcpProtocolVersionLength);
  acpDumpHex("certificateLen", certificateLength, kAcpLengthFieldLength);
  acpDumpHex("certificate", certificate, length);
  return length;
}

int acpSign(AcpDevice& device, const char* challenge, int length, char* signature, int capacity) {
  if (length < 0 || length > kAcpMaxWriteData) return kAcpFailed;
  // The challenge length goes to the chip in its own order.
  const char challengeLength[kAcpLengthFieldLength] = {static_cast<char>(length >> 8),
                                                       static_cast<char>(length)};
  // The start command goes last, when length and challenge are both in place. The first failed
  // write skips the rest, so no signature is started on an incomplete challenge.
  if (acpWriteReg(device, kAcpRegChallengeLength, kAcpLengthFieldLength, challengeLength) !=
          kAcpDone ||
      acpWriteReg(device, kAcpRegChallengeData, length, challenge) != kAcpDone ||
      acpWriteReg(device, kAcpRegControlStatus, 1, &kStartSignature) != kAcpDone) {
    return kAcpFailed;
  }
  const int status = waitForSignature(device);
  if (status == kAcpFailed) return kAcpFailed;
  // Any other status that is not busy counts as success. The error code is read just for the log;
  // the result is kAcpFailed whether or not that read works.
  if (status & kStatusErrorBit) {
    char errorCode = 0;
    if (acpReadReg(device, kAcpRegErrorCode, 1, &errorCode) == kAcpDone) {
      cacp << "Validation error: " << std::hex << static_cast<int>(static_cast<unsigned char>(errorCode))
           << std::endl;
    }
    return kAcpFailed;
  }
  cacp << "Validation complete" << std::endl;
  char signatureLength[kAcpLengthFieldLength];
  if (readNumber(device, kAcpRegSignatureLength, kAcpLengthFieldLength, signatureLength) != kAcpDone)
    return kAcpFailed;
  // Read only after the wait has ended, and compared with capacity before the signature itself is
  // fetched.
  const int signatureBytes = lengthField(signatureLength);
  if (signatureBytes > capacity) return kAcpFailed;
  if (acpReadReg(device, kAcpRegSignatureData, signatureBytes, signature) != kAcpDone)
    return kAcpFailed;
  acpDumpHex("signature", signature, signatureBytes);
  return signatureBytes;
}
