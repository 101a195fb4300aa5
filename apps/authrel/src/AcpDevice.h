// Access to the authentication coprocessor, a chip on the board's first I2C
// bus, and the three register sequences authrel runs on it for its clients.
//
// The chip holds numbers most significant byte first; the sequences hand them
// on least significant byte first. Certificate, signature and challenge bytes
// pass unchanged.
#pragma once

// The opened bus device; fd stays negative when the open failed.
struct AcpDevice {
  int fd = -1;
};

// The process's one coprocessor, opened at start-up and never closed.
extern AcpDevice theAcpDevice;

// Results of the register accesses and sequences.
constexpr int kAcpDone = 0;
constexpr int kAcpFailed = -1;

// Chip registers.
enum AcpRegister : int {
  kAcpRegProtocolVersion = 0x02,
  kAcpRegDeviceId = 0x04,
  kAcpRegErrorCode = 0x05,
  kAcpRegControlStatus = 0x10,
  kAcpRegSignatureLength = 0x11,
  kAcpRegSignatureData = 0x12,
  kAcpRegChallengeLength = 0x20,
  kAcpRegChallengeData = 0x21,
  kAcpRegCertificateLength = 0x30,
  kAcpRegCertificateData = 0x31,
};

constexpr int kAcpDeviceIdLength = 4;
constexpr int kAcpProtocolVersionLength = 2;
constexpr int kAcpLengthFieldLength = 2;
// Id, protocol version and certificate length in front of the certificate.
constexpr int kAcpInfoHeaderLength =
    kAcpDeviceIdLength + kAcpProtocolVersionLength + kAcpLengthFieldLength;
// Data bytes one register write carries, so also the longest challenge.
constexpr int kAcpMaxWriteData = 128;

// Opens "/dev/i2c-0" (under $DEVICE_ROOT) and selects the chip at 0x10:
// kAcpDone, or kAcpFailed when the device cannot be opened. A failed slave
// selection is logged and the device kept.
int acpOpen(AcpDevice& device);
// Writes the register number and length data bytes in one transfer.
// kAcpDone when the whole transfer went through; kAcpFailed for an unopened
// device, more than kAcpMaxWriteData bytes or a failed or short write.
int acpWriteReg(AcpDevice& device, int reg, int length, const char* data);
// Writes the register number, then reads length bytes into destination in one
// transfer. kAcpDone, or kAcpFailed when either transfer failed or was short
// (destination may then be partly written).
int acpReadReg(AcpDevice& device, int reg, int length, char* destination);
// Reverses length bytes in place; returns data.
char* acpSwapBytes(char* data, int length);
// Prints name, then the bytes as "%02X " with a line end after every 16, and a
// final line end, on standard error.
void acpDumpHex(const char* name, const char* data, int length);

// Reads the device id into deviceId (kAcpDeviceIdLength bytes): kAcpDone or
// kAcpFailed.
int acpReadDeviceId(AcpDevice& device, char* deviceId);
// Reads id, protocol version, certificate length (kAcpInfoHeaderLength bytes)
// and the certificate after them into info, which holds capacity bytes.
// The certificate length, or kAcpFailed when a transfer failed or the
// certificate does not fit.
int acpReadInfo(AcpDevice& device, char* info, int capacity);
// Has the chip sign the challenge and reads the signature into signature,
// which holds capacity bytes. The signature length, or kAcpFailed when the
// challenge is longer than kAcpMaxWriteData, a transfer failed, the chip
// reported an error or stayed busy for about two seconds, or the signature
// does not fit.
int acpSign(AcpDevice& device, const char* challenge, int length, char* signature, int capacity);
