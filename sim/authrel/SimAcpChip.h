// A simulated authentication coprocessor: the chip transport of the stand-in
// build of authrel, of its tests and of its fuzz target. It speaks the chip's
// register interface as the board's i2c-dev node carries it: a write is the
// register number followed by data for that register; a read delivers the
// register last written to.
//
// Registers: 0x02 protocol version, 0x04 device id, 0x05 error code, 0x10
// control (write 1 to sign) and status (0 busy, then 0x01 done or 0x80
// error), 0x11/0x12 signature length and data, 0x20/0x21 challenge length
// and data (at most 128 bytes), 0x30/0x31 certificate length and data.
// Numbers are held most significant byte first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AcpBus.h"

struct SimAcpConfig {
  bool absent = false;  // the bus device cannot be opened
  int certificateLength = 300;
  int signatureLength = 128;
  int busyPolls = 3;   // status reads answered busy after a start; negative: for ever
  int errorCode = 0;   // not 0: every signature fails with this code
  std::string trace;   // a file that gets one line per transfer, when set
};

// From the environment: ACPSIM_ABSENT (set and not "0"),
// ACPSIM_CERTIFICATE_LENGTH, ACPSIM_SIGNATURE_LENGTH, ACPSIM_BUSY_POLLS (a
// count or "never"), ACPSIM_ERROR_CODE, ACPSIM_TRACE. Values that are not
// numbers keep the default, with a line on standard error.
SimAcpConfig simAcpConfigFromEnvironment();
// Replaces the configuration the next open uses (until then the
// environment's) and installs the simulated chip as the transport.
void simAcpConfigure(const SimAcpConfig& config);

// The simulated chip as the coprocessor transport (ACPBUS_Install).
extern const AcpBus SIMACP_Bus;

// What the chip holds, as it holds it.
extern const uint8_t kSimAcpDeviceId[4];
extern const uint8_t kSimAcpProtocolVersion[2];
std::vector<uint8_t> simAcpCertificate(int length);
// The signature the chip gives for a challenge.
std::vector<uint8_t> simAcpSignature(const std::vector<uint8_t>& challenge, int length);
