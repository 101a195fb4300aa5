// The three commands of authrel's port: each runs its register sequence on
// the coprocessor and answers the connection that asked.
#pragma once

#include <cstdint>

struct AcpDevice;

// Where a command's reply goes: the connection whose request it answers.
class AcpReplyTarget {
 public:
  virtual ~AcpReplyTarget() = default;
  virtual void send(const uint8_t* data, int length) = 0;
};

// Runs a complete request frame (its length field holds its length) by its
// command byte. Unknown commands are logged and get no reply.
void processAcpMessage(AcpDevice& device, const uint8_t* request, AcpReplyTarget& reply);
void acpGetDeviceId(AcpDevice& device, AcpReplyTarget& reply);
void acpGetInfo(AcpDevice& device, AcpReplyTarget& reply);
void acpGetSignature(AcpDevice& device, const uint8_t* request, AcpReplyTarget& reply);
