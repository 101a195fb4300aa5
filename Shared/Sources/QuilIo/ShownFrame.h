// A frame as the packet dumps ("cpkt", "cpktascii") show it. The wire carries
// a secret as it is; a dump shows the mask in its place (SecretMask): the
// text of a display item sent with the hidden attribute, such as the echo of
// a password being typed on a keypad, and the value of a SET to an object
// that the program keeps secret (the program tells which, see
// PacketDumpHooks). A frame that carries no secret is shown as it is.
//
// A masked frame is rebuilt around the mask: the segment length and the
// escaping follow it, and the checksum is the one the shown bytes need,
// off by as much as the original one was, so a bad frame still shows bad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PathRecord.h"

struct PacketDumpHooks {
  // What a dump shows of value, written by a SET to the object at the
  // destination PATH of this program: the mask for a secret. Null: every
  // value shows as it is.
  std::string (*shownSetValue)(const PATH& destination, const std::string& value);
};
// Installs the hooks for the whole process; returns those installed before.
PacketDumpHooks PACKETDUMP_InstallHooks(const PacketDumpHooks& hooks);

class ShownFrame {
 public:
  // The attribute bit of a display item whose text the keypad hides.
  static constexpr unsigned kHiddenAttribute = 5;

  // frame: n bytes as they came or went, 0xF0 through 0xF7. The bytes must
  // outlive this object when they are shown as they are.
  ShownFrame(const uint8_t* frame, size_t n);

  const uint8_t* data() const { return masked_.empty() ? frame_ : masked_.data(); }
  size_t size() const { return masked_.empty() ? size_ : masked_.size(); }
  bool masked() const { return !masked_.empty(); }

 private:
  const uint8_t* frame_;
  size_t size_;
  // The rebuilt frame; empty when the frame shows as it is.
  std::vector<uint8_t> masked_;
};
