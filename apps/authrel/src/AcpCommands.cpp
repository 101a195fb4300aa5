/*
 * Turns one request frame into one register sequence on the coprocessor and one reply frame to the
 * connection that asked. The dispatcher picks a handler by the command byte. The handler lets the
 * device layer write straight into the body of a reply built on the stack, then sends just the
 * bytes in use. When the device layer reports failure, that reply is dropped and a separate error
 * frame goes out instead. No state is kept here between requests.
 */
#include "AcpCommands.h"

#include "AcpDevice.h"
#include "AcpFrame.h"
#include "AcpLog.h"

namespace {
// The info and signature bodies start with the status byte.
constexpr int kStatusOffset = kAcpPayloadOffset;
constexpr int kStatusBodyOffset = kStatusOffset + 1;
// What is left of a frame after the status byte. The device functions get it as their limit and
// refuse a longer certificate or signature before reading it, so bytes_ cannot overrun.
constexpr int kStatusBodyCapacity = kAcpMaxFrame - kStatusBodyOffset;

// One reply frame: start byte, 0x00, length, type, body.
class AcpReply {
 public:
  explicit AcpReply(uint8_t type) {
    bytes_[kAcpStartOffset] = kAcpReplyStart;
    bytes_[kAcpCommandOffset] = type;
  }
  uint8_t* at(int offset) { return bytes_ + offset; }
  char* chars(int offset) { return reinterpret_cast<char*>(bytes_ + offset); }
  // Sets the length field to the header, type and bodyLength bytes of body
  // and sends that many bytes.
  void send(AcpReplyTarget& reply, int bodyLength) {
    const int length = kAcpPayloadOffset + bodyLength;
    acpSetFrameLength(bytes_, length);
    reply.send(bytes_, length);
  }

 private:
  // Zero-filled, so a byte that no step sets goes out as zero and not as old stack contents.
  uint8_t bytes_[kAcpMaxFrame] = {};
};

// Whatever went wrong with the chip, the client learns only that it failed.
void sendAccessError(AcpReplyTarget& reply) {
  // The signature reply type is used whichever command failed, so a client waiting for a device ID
  // or info must expect it too. The body is the status byte alone.
  AcpReply error(kAcpSignatureReply);
  *error.at(kStatusOffset) = eACP_AccessError;
  cacp << "Sending eACP_AccessError" << std::endl;
  error.send(reply, 1);
}
}  // namespace

void processAcpMessage(AcpDevice& device, const uint8_t* request, AcpReplyTarget& reply) {
  cacp << "AcpRawSocketPtr: " << &reply << std::endl;
  cacp << "ACP :: processAcpMessage";
  // A frame with another start byte gets no reply; the line begun above is just ended in the log.
  if (request[kAcpStartOffset] != kAcpRequestStart) {
    cacp << std::endl;
    return;
  }
  const uint8_t command = request[kAcpCommandOffset];
  switch (command) {
    case kAcpGetSignature:
      cacp << " - GetSignature" << std::endl;
      acpGetSignature(device, request, reply);
      break;
    case kAcpGetDeviceId:
      cacp << " - Get device ID" << std::endl;
      acpGetDeviceId(device, reply);
      break;
    case kAcpGetInfo:
      cacp << " - GetInfo" << std::endl;
      acpGetInfo(device, reply);
      break;
    default:
      cacp << " - Unknown command: " << static_cast<int>(command) << std::endl;
      break;
  }
}

void acpGetDeviceId(AcpDevice& device, AcpReplyTarget& reply) {
  AcpReply id(kAcpDeviceIdReply);
  // This body has no status byte: the ID starts right at the payload offset, and a client can tell
  // failure only by the different reply type.
  if (acpReadDeviceId(device, id.chars(kAcpPayloadOffset)) != kAcpDone) {
    sendAccessError(reply);
    return;
  }
  cacp << "Sending info " << std::endl;
  id.send(reply, kAcpDeviceIdLength);
}

void acpGetInfo(AcpDevice& device, AcpReplyTarget& reply) {
  cacp << "ACP :: acpGetInfo" << std::endl;
  AcpReply info(kAcpInfoReply);
  *info.at(kStatusOffset) = eACP_Success;
  const int certificateLength =
      acpReadInfo(device, info.chars(kStatusBodyOffset), kStatusBodyCapacity);
  if (certificateLength == kAcpFailed) {
    sendAccessError(reply);
    return;
  }
  cacp << "Sending info " << std::endl;
  // acpReadInfo returns the certificate length alone, so the status byte and the fixed fields are
  // added: 900 certificate bytes make a body of 1 + kAcpInfoHeaderLength + 900.
  info.send(reply, 1 + kAcpInfoHeaderLength + certificateLength);
}

void acpGetSignature(AcpDevice& device, const uint8_t* request, AcpReplyTarget& reply) {
  cacp << "ACP :: acpGetSignature" << std::endl;
  const char* challenge = reinterpret_cast<const char*>(request + kAcpPayloadOffset);
  // A length field smaller than the header makes this negative; acpSign refuses that, and the
  // client gets the access error.
  const int challengeLength = acpFrameLength(request) - kAcpPayloadOffset;
  AcpReply signature(kAcpSignatureReply);
  *signature.at(kStatusOffset) = eACP_Success;
  const int signatureLength = acpSign(device, challenge, challengeLength,
                                      signature.chars(kStatusBodyOffset), kStatusBodyCapacity);
  if (signatureLength == kAcpFailed) {
    sendAccessError(reply);
    return;
  }
  cacp << "Sending signature " << std::endl;
  signature.send(reply, 1 + signatureLength);
}
