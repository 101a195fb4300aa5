// Frames on authrel's TCP port. A request: 0xF1, 0x00 (not examined), the
// total length of the frame (two bytes, least significant first), the
// command, its payload. A reply: 0xF2, 0x00, the total length, the reply
// type, its body. No frame is longer than kAcpMaxFrame bytes.
#pragma once

#include <cstdint>

constexpr int kAcpMaxFrame = 1028;

constexpr uint8_t kAcpRequestStart = 0xF1;
constexpr uint8_t kAcpReplyStart = 0xF2;

// Byte offsets, the same in requests and replies.
constexpr int kAcpStartOffset = 0;
constexpr int kAcpLengthOffset = 2;
constexpr int kAcpCommandOffset = 4;  // the reply type in a reply
constexpr int kAcpPayloadOffset = 5;  // a request's payload, a reply's body
constexpr int kAcpHeaderLength = kAcpCommandOffset;
// A request is at least its header and command.
constexpr int kAcpMinRequest = kAcpPayloadOffset;

// Request commands.
constexpr uint8_t kAcpGetInfo = 1;
constexpr uint8_t kAcpGetSignature = 3;
constexpr uint8_t kAcpGetDeviceId = 5;

// Reply types.
constexpr uint8_t kAcpInfoReply = 2;
constexpr uint8_t kAcpSignatureReply = 4;
constexpr uint8_t kAcpDeviceIdReply = 6;

// Status byte, the first byte of the info and signature bodies.
enum AcpStatus : uint8_t {
  eACP_Success = 1,
  eACP_AccessError = 3,
};

// The two-byte length field at kAcpLengthOffset.
inline int acpFrameLength(const uint8_t* frame) {
  return frame[kAcpLengthOffset] | frame[kAcpLengthOffset + 1] << 8;
}
inline void acpSetFrameLength(uint8_t* frame, int length) {
  frame[kAcpLengthOffset] = static_cast<uint8_t>(length);
  frame[kAcpLengthOffset + 1] = static_cast<uint8_t>(length >> 8);
}
