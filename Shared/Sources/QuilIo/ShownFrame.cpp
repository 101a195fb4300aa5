#include "ShownFrame.h"

#include <algorithm>

#include "QuilFrame.h"
#include "SecretMask.h"

namespace {

PacketDumpHooks installedHooks = {nullptr};

// The checksum and the 0xF7 behind the body.
constexpr size_t kTrailerSize = 2;
constexpr uint8_t kChecksumBits = 0x7F;
// Packet number and packet count come before a SET's segment length.
constexpr size_t kSegmentLengthOffset = 4;
constexpr size_t kSegmentFieldsSize = 6;
// A SET's data may hold one byte more than its segment: the lead byte.
constexpr size_t kLeadByteRoom = 1;

// Keypad displays are written through the object 1.1, in the tagged form.
constexpr uint8_t kDisplayPathLevels = 2;
constexpr uint8_t kDisplayPathLevel = 1;
constexpr uint8_t kTaggedDisplayLead = 0x60;
// A tagged element: tag (id << 2 | width code), then the value.
constexpr unsigned kTagIdShift = 2;
constexpr uint8_t kTagWidthBits = 0x03;
constexpr uint8_t kWidthCodeLength = 0;  // a length byte, then that many bytes
constexpr uint8_t kWidthCodeWord = 3;    // four bytes; codes 1 and 2 are their width
constexpr size_t kWordWidth = 4;
constexpr unsigned kAttributesId = 6;
constexpr unsigned kTextId = 7;
constexpr unsigned kBitsPerByte = 8;
constexpr uint8_t kHighestBit = 0x80;

bool needsEscape(uint8_t byte) {
  return byte == QUIL_FRAME_START || byte == QUIL_FRAME_ESCAPE || byte == QUIL_FRAME_END;
}

// The sum of the bytes as sent from the 0xF0 on, plus their count.
uint8_t checksumOf(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint8_t>((sum + count) & kChecksumBits);
}

// The frame from its 0xF0 through its last body byte, escapes undone; false
// for a run that is not a whole frame with a header.
bool decode(const uint8_t* frame, size_t n, std::vector<uint8_t>& decoded) {
  if (n < QUIL_FRAME_HEADER_SIZE + kTrailerSize || frame[0] != QUIL_FRAME_START ||
      frame[n - 1] != QUIL_FRAME_END) {
    return false;
  }
  decoded.push_back(QUIL_FRAME_START);
  const size_t bodyEnd = n - kTrailerSize;
  for (size_t i = 1; i < bodyEnd; ++i) {
    uint8_t byte = frame[i];
    if (byte == QUIL_FRAME_START || byte == QUIL_FRAME_END) return false;
    if (byte == QUIL_FRAME_ESCAPE) {
      if (++i == bodyEnd) return false;
      byte = static_cast<uint8_t>(~frame[i]);
    }
    decoded.push_back(byte);
  }
  return decoded.size() >= QUIL_FRAME_HEADER_SIZE;
}

// Where the parts of a decoded SET lie.
struct SetParts {
  PATH destination;
  size_t segmentLengthAt;
  size_t segmentAt;
};

bool readSet(const std::vector<uint8_t>& frame, SetParts& parts) {
  if (frame[QUIL_FRAME_TYPE] != QUILMSG_SET) return false;
  size_t at = QUIL_FRAME_HEADER_SIZE;
  for (int path = 0; path < 2; ++path) {
    if (at >= frame.size() || frame[at] > PATH_MAX_LEVELS) return false;
    const size_t levels = frame[at];
    if (at + 1 + levels > frame.size()) return false;
    if (path == 0) {
      parts.destination.NumLevels = frame[at];
      std::copy_n(frame.begin() + static_cast<long>(at + 1), levels, parts.destination.levels);
    }
    at += 1 + levels;
  }
  if (at + kSegmentFieldsSize > frame.size()) return false;
  parts.segmentLengthAt = at + kSegmentLengthOffset;
  const size_t segmentLength =
      frame[parts.segmentLengthAt] | static_cast<size_t>(frame[parts.segmentLengthAt + 1]) << 8;
  const size_t dataLength = frame.size() - at - kSegmentFieldsSize;
  if (dataLength != segmentLength && dataLength != segmentLength + kLeadByteRoom) return false;
  parts.segmentAt = frame.size() - segmentLength;
  return true;
}

bool isDisplayPath(const PATH& path) {
  return path.NumLevels == kDisplayPathLevels && path.levels[0] == kDisplayPathLevel &&
         path.levels[1] == kDisplayPathLevel;
}

// Whether the value of an attributes element sets the hidden bit.
bool setsHidden(const std::string& message, size_t valueAt, size_t valueEnd) {
  const size_t byteAt = valueAt + ShownFrame::kHiddenAttribute / kBitsPerByte;
  const uint8_t bit = kHighestBit >> (ShownFrame::kHiddenAttribute % kBitsPerByte);
  return byteAt < valueEnd && (static_cast<uint8_t>(message[byteAt]) & bit) != 0;
}

// A tagged display message with the text of every item that carries the
// hidden attribute replaced by its mask (a length-coded text element). The
// elements are read as the keypads read them: an item runs up to its text,
// and a text cut short by the end of the data is masked as far as it goes.
std::string maskHiddenTexts(const std::string& message) {
  std::string shown(1, message[0]);
  size_t at = 1;
  while (at < message.size() && static_cast<uint8_t>(message[at]) != QUIL_FRAME_END) {
    bool hidden = false;
    bool itemEnds = false;
    while (at < message.size() && !itemEnds) {
      const size_t elementAt = at;
      const uint8_t tag = static_cast<uint8_t>(message[at++]);
      const unsigned id = tag >> kTagIdShift;
      const uint8_t code = tag & kTagWidthBits;
      size_t width = code == kWidthCodeWord ? kWordWidth : code;
      if (code == kWidthCodeLength && at < message.size()) {
        width = static_cast<uint8_t>(message[at++]);
      }
      const size_t valueEnd = std::min(at + width, message.size());
      if (id == kAttributesId) hidden = setsHidden(message, at, valueEnd);
      itemEnds = id == kTextId;
      const std::string text = message.substr(at, valueEnd - at);
      if (itemEnds && hidden && !text.empty()) {
        const std::string mask = SecretMask::shown(text);
        shown += static_cast<char>(kTextId << kTagIdShift | kWidthCodeLength);
        shown += static_cast<char>(mask.size());
        shown += mask;
      } else {
        shown.append(message, elementAt, valueEnd - elementAt);
      }
      at = valueEnd;
    }
  }
  if (at < message.size()) shown.append(message, at, std::string::npos);
  return shown;
}

// The value of a SET as a string variable takes it: the bytes up to the
// first zero.
std::string maskSecretValue(const PATH& destination, const std::string& segment) {
  const size_t zero = segment.find('\0');
  const std::string value = segment.substr(0, zero);
  const std::string shown = installedHooks.shownSetValue(destination, value);
  if (shown == value) return segment;
  return zero == std::string::npos ? shown : shown + '\0';
}

// The segment as a dump shows it; the segment itself when it holds no
// secret.
std::string shownSegment(const SetParts& parts, const std::string& segment) {
  if (installedHooks.shownSetValue != nullptr) {
    const std::string shown = maskSecretValue(parts.destination, segment);
    if (shown != segment) return shown;
  }
  if (isDisplayPath(parts.destination) && !segment.empty() &&
      static_cast<uint8_t>(segment[0]) == kTaggedDisplayLead) {
    return maskHiddenTexts(segment);
  }
  return segment;
}

}  // namespace

PacketDumpHooks PACKETDUMP_InstallHooks(const PacketDumpHooks& hooks) {
  const PacketDumpHooks before = installedHooks;
  installedHooks = hooks;
  return before;
}

ShownFrame::ShownFrame(const uint8_t* frame, size_t n) : frame_(frame), size_(n) {
  std::vector<uint8_t> decoded;
  SetParts parts{};
  if (!decode(frame, n, decoded) || !readSet(decoded, parts)) return;
  const std::string segment(decoded.begin() + static_cast<long>(parts.segmentAt), decoded.end());
  const std::string shown = shownSegment(parts, segment);
  if (shown == segment) return;

  decoded.resize(parts.segmentAt);
  decoded.insert(decoded.end(), shown.begin(), shown.end());
  decoded[parts.segmentLengthAt] = static_cast<uint8_t>(shown.size());
  decoded[parts.segmentLengthAt + 1] = static_cast<uint8_t>(shown.size() >> kBitsPerByte);
  masked_.push_back(QUIL_FRAME_START);
  for (size_t i = 1; i < decoded.size(); ++i) {
    if (needsEscape(decoded[i])) {
      masked_.push_back(QUIL_FRAME_ESCAPE);
      masked_.push_back(static_cast<uint8_t>(~decoded[i]));
    } else {
      masked_.push_back(decoded[i]);
    }
  }
  // Off by as much as the frame's own checksum is.
  const uint8_t offBy =
      static_cast<uint8_t>(frame[n - kTrailerSize] - checksumOf(frame, n - kTrailerSize));
  masked_.push_back(
      static_cast<uint8_t>((checksumOf(masked_.data(), masked_.size()) + offBy) & kChecksumBits));
  masked_.push_back(QUIL_FRAME_END);
}
