/*
 * Plays the part of a coprocessor behind a small table of bus functions, keeping all its state in
 * one process-wide object. An open resets that state, and each write selects a register and may
 * store data in it. Each read returns what the selected register holds. A signature takes a
 * challenge length, then the challenge, then a start, then status reads until the chip leaves
 * busy, because only those reads move the work forward. The contents are computed by formula, so a
 * test can work out the expected bytes itself.
 */
#include "SimAcpChip.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "AcpBus.h"

// The extern declarations in the header give these constants external linkage; without them a
// namespace-scope const would be local to this file.
const uint8_t kSimAcpDeviceId[4] = {0x12, 0x34, 0x56, 0x78};
const uint8_t kSimAcpProtocolVersion[2] = {0x02, 0x00};

namespace {
// The chip's register map, written from its data sheet view, not shared with
// the daemon.
enum : uint8_t {
  kVersion = 0x02,
  kDeviceId = 0x04,
  kErrorCode = 0x05,
  kControl = 0x10,
  kSignatureLength = 0x11,
  kSignatureData = 0x12,
  kChallengeLength = 0x20,
  kChallengeData = 0x21,
  kCertificateLength = 0x30,
  kCertificateData = 0x31,
};
constexpr uint8_t kStart = 1;
constexpr uint8_t kBusy = 0, kDone = 0x01, kFailed = 0x80;
constexpr size_t kMaxChallenge = 128;
constexpr int kChipAddress = 0x10;
// The descriptor the simulated device hands out; it is never a real one.
constexpr int kSimFd = 1000;

struct Chip {
  SimAcpConfig config;
  bool configured = false;
  bool open = false;
  uint8_t selected = 0;
  uint16_t challengeLength = 0;
  std::vector<uint8_t> challenge;
  // Before any start the chip reports done, with a signature of length 0.
  uint8_t status = kDone;
  int busyLeft = 0;
  std::vector<uint8_t> signature;
};

Chip& chip() {
  static Chip instance;
  return instance;
}

// Keeps the low 16 bits: 300 is 0x012C and becomes 01 2C.
std::vector<uint8_t> bigEndian16(size_t value) {
  return {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Trace lines: "W" and every byte written, or "R", the register and the
// count read in decimal.
void trace(const std::string& line) {
  const std::string& file = chip().config.trace;
  if (file.empty()) return;
  // Appends and closes for each line, so the file is complete after every transfer; a file that
  // cannot be opened loses the line without failing the transfer.
  FILE* out = fopen(file.c_str(), "ae");
  if (out == nullptr) return;
  fputs((line + "\n").c_str(), out);
  fclose(out);
}

std::string writeLine(const uint8_t* bytes, size_t length) {
  std::string line = "W";
  for (size_t i = 0; i < length; ++i) {
    // Holds a space, two hex digits and the terminator.
    char hex[4];
    snprintf(hex, sizeof hex, " %02X", bytes[i]);
    line += hex;
  }
  return line;
}

int numberFromEnvironment(const char* name, int fallback) {
  const char* text = getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  // Base 0 also accepts hexadecimal and octal: "0x10" is 16 and "010" is 8.
  long value = strtol(text, &end, 0);
  if (*end != '\0' || value < -1 || value > 0xFFFF) {
    std::cerr << "acpsim: " << name << "=" << text << " is not a number from -1 to 65535"
              << std::endl;
    return fallback;
  }
  return static_cast<int>(value);
}

// A read answers busy while the start still has polls to run.
uint8_t readStatus(Chip& c) {
  if (c.status != kBusy) return c.status;
  if (c.busyLeft < 0) return kBusy;
  if (c.busyLeft > 0) {
    --c.busyLeft;
    return kBusy;
  }
  if (c.config.errorCode != 0) {
    c.status = kFailed;
  } else {
    c.signature = simAcpSignature(c.challenge, c.config.signatureLength);
    c.status = kDone;
  }
  return c.status;
}

std::vector<uint8_t> registerContent(Chip& c, uint8_t reg) {
  switch (reg) {
    case kVersion: return {kSimAcpProtocolVersion, kSimAcpProtocolVersion + 2};
    case kDeviceId: return {kSimAcpDeviceId, kSimAcpDeviceId + 4};
    case kErrorCode: return {static_cast<uint8_t>(c.status == kFailed ? c.config.errorCode : 0)};
    // The one register whose reading changes the chip's state.
    case kControl: return {readStatus(c)};
    case kSignatureLength: return bigEndian16(c.signature.size());
    case kSignatureData: return c.signature;
    case kCertificateLength: return bigEndian16(c.config.certificateLength);
    case kCertificateData: return simAcpCertificate(c.config.certificateLength);
    default: return {};
  }
}

// Takes the data written to a register; false when the chip refuses them.
bool store(Chip& c, uint8_t reg, const uint8_t* data, size_t length) {
  if (length == 0) return true;  // only selects the register
  switch (reg) {
    case kChallengeLength:
      if (length != 2) return false;
      c.challengeLength = static_cast<uint16_t>(data[0] << 8 | data[1]);
      return true;
    case kChallengeData:
      if (length > kMaxChallenge) return false;
      // The length has to be written first: it is 0 after an open, which would leave the challenge
      // empty. With 20 announced and 32 bytes written, the first 20 are kept.
      c.challenge.assign(data, data + std::min<size_t>(length, c.challengeLength));
      return true;
    case kControl:
      if (length != 1 || data[0] != kStart) return false;
      // Drops the previous result, so the signature length reads 0 until the new one is done.
      c.signature.clear();
      c.status = kBusy;
      c.busyLeft = c.config.busyPolls;
      return true;
    default:
      return false;
  }
}

bool isOurs(int fd) {
  if (fd == kSimFd && chip().open) return true;
  errno = EBADF;
  return false;
}
}  // namespace

SimAcpConfig simAcpConfigFromEnvironment() {
  SimAcpConfig config;
  const char* absent = getenv("ACPSIM_ABSENT");
  config.absent = absent != nullptr && *absent != '\0' && std::string(absent) != "0";
  config.certificateLength =
      numberFromEnvironment("ACPSIM_CERTIFICATE_LENGTH", config.certificateLength);
  config.signatureLength = numberFromEnvironment("ACPSIM_SIGNATURE_LENGTH", config.signatureLength);
  const char* busy = getenv("ACPSIM_BUSY_POLLS");
  // "never" is matched first because the number parser would reject it and fall back to the
  // default.
  config.busyPolls = busy != nullptr && std::string(busy) == "never"
                         ? -1
                         : numberFromEnvironment("ACPSIM_BUSY_POLLS", config.busyPolls);
  config.errorCode = numberFromEnvironment("ACPSIM_ERROR_CODE", config.errorCode) & 0xFF;
  const char* file = getenv("ACPSIM_TRACE");
  if (file != nullptr) config.trace = file;
  return config;
}

// A chip that is already open answers from the new configuration at once, but a signature in
// progress keeps the poll count it started with.
void simAcpConfigure(const SimAcpConfig& config) {
  chip().config = config;
  chip().configured = true;
  ACPBUS_Install(SIMACP_Bus);
}

std::vector<uint8_t> simAcpCertificate(int length) {
  std::vector<uint8_t> certificate(std::max(length, 0));
  // Wraps modulo 256: the bytes begin 5, 18, 31, and byte 20 is 265 - 256 = 9.
  for (size_t i = 0; i < certificate.size(); ++i) certificate[i] = static_cast<uint8_t>(i * 13 + 5);
  return certificate;
}

// Repeats the challenge over the whole length and XORs it with a position-dependent byte. For the
// challenge {0x01} the first two bytes are 0x01 ^ 0x0B = 0x0A and 0x01 ^ 0x30 = 0x31.
std::vector<uint8_t> simAcpSignature(const std::vector<uint8_t>& challenge, int length) {
  std::vector<uint8_t> signature(std::max(length, 0));
  for (size_t i = 0; i < signature.size(); ++i) {
    const uint8_t mix = static_cast<uint8_t>(i * 37 + 11);
    signature[i] = challenge.empty() ? mix : challenge[i % challenge.size()] ^ mix;
  }
  return signature;
}

// The chip transport.

namespace {
int simOpen(const char*) {
  Chip& c = chip();
  // Copied out before the reset below wipes it. The environment is read only when nothing is
  // configured yet; later opens reuse what the first one found.
  SimAcpConfig config = c.configured ? c.config : simAcpConfigFromEnvironment();
  c = Chip();
  c.config = config;
  c.configured = true;
  if (config.absent) {
    errno = ENOENT;
    return -1;
  }
  c.open = true;
  return kSimFd;
}

int simSelectSlave(int fd, int address) {
  if (!isOurs(fd)) return -1;
  if (address == kChipAddress) return 0;
  errno = ENXIO;
  return -1;
}

ssize_t simWrite(int fd, const void* data, size_t length) {
  if (!isOurs(fd)) return -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Traced before the chip judges the write, so refused writes appear too.
  if (!chip().config.trace.empty()) trace(writeLine(bytes, length));
  if (length == 0) return 0;
  Chip& c = chip();
  // Selected even if the data is then refused, so the next read uses this register.
  c.selected = bytes[0];
  if (!store(c, bytes[0], bytes + 1, length - 1)) {
    errno = EIO;  // the chip does not acknowledge
    return -1;
  }
  return static_cast<ssize_t>(length);
}

ssize_t simRead(int fd, void* data, size_t length) {
  if (!isOurs(fd)) return -1;
  Chip& c = chip();
  std::vector<uint8_t> content = registerContent(c, c.selected);
  // Also cuts content longer than the request. No position is kept, so every read starts at the
  // register's first byte.
  content.resize(length);  // the chip clocks out zeros past its content
  std::copy(content.begin(), content.end(), static_cast<uint8_t*>(data));
  if (!c.config.trace.empty()) {
    char line[32];
    snprintf(line, sizeof line, "R %02X %zu", c.selected, length);
    trace(line);
  }
  return static_cast<ssize_t>(length);
}
}  // namespace

const AcpBus SIMACP_Bus = {simOpen, simSelectSlave, simWrite, simRead};
