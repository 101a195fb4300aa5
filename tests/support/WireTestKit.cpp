/*
 * Builds and reads back bus frames and the message bodies inside them. The body builders join
 * small byte strings through concat, and the result goes as the body into quilFrame, which escapes
 * it and then sums what it has written; decodeFrame undoes those steps in reverse. parseSetBody
 * reads such an unescaped body with one running offset, so its fields must be taken in wire order.
 * The functions share no state.
 */
#include "WireTestKit.h"

#include <algorithm>

namespace {

constexpr uint8_t kStart = 0xF0;
constexpr uint8_t kEscape = 0xF1;
constexpr uint8_t kEnd = 0xF7;
constexpr uint8_t kAckBusy = 11;
// Start, three address bytes each way and the type.
constexpr size_t kHeaderLength = 8;
// Header, checksum and end byte.
constexpr size_t kShortestFrame = kHeaderLength + 2;

Bytes addressBytes(const QuilAddress& address) { return {address.controller, address.zone, address.keypad}; }

// The count byte, then n ids (built without a vector insert, which g++ 12
// warns about for the record's array).
Bytes wirePath(uint8_t count, const uint8_t* ids, size_t n) {
  // The count byte and the number of ids are separate arguments, because pathBytes may announce
  // more ids than it passes.
  Bytes bytes(n + 1);
  bytes[0] = count;
  std::copy(ids, ids + n, bytes.begin() + 1);
  return bytes;
}

}  // namespace

Bytes quilFrame(const Bytes& target, const Bytes& source, uint8_t type, const Bytes& body) {
  Bytes frame;
  // Worst case: each body byte needs an escape and takes two bytes.
  frame.reserve(kShortestFrame + 2 * body.size());
  frame.push_back(kStart);
  frame.insert(frame.end(), target.begin(), target.end());
  frame.insert(frame.end(), source.begin(), source.end());
  frame.push_back(type);
  for (uint8_t byte : body) {
    if (byte == kStart || byte == kEscape || byte == kEnd) {
      frame.push_back(kEscape);
      // An escaped byte travels as its complement: 0xF0 becomes 0xF1 0x0F. The three special
      // values thus turn into 0x0F, 0x0E and 0x08, and a body cannot imitate a start or end byte.
      frame.push_back(static_cast<uint8_t>(~byte));
    } else {
      frame.push_back(byte);
    }
  }
  // The sum of every byte so far plus their count, seven bits.
  unsigned sum = 0;
  for (uint8_t byte : frame) sum += byte;
  // The sum covers the escaped bytes, so it must follow the body loop. Target 1 2 3, source 4 5 6,
  // type 7 and no body add up to 268; with the count 8 that is 276, and the low seven bits give
  // 0x14. The mask also keeps the checksum below the special values, so it needs no escape.
  frame.push_back(static_cast<uint8_t>((sum + frame.size()) & 0x7F));
  frame.push_back(kEnd);
  return frame;
}

Bytes encodeFrame(const QuilAddress& target, const QuilAddress& source, uint8_t type, const Bytes& body) {
  return quilFrame(addressBytes(target), addressBytes(source), type, body);
}

WireFrame decodeFrame(const uint8_t* bytes, size_t length) {
  WireFrame frame{};
  // The length test comes first, so the reads of the first and last byte stay inside the buffer.
  if (length < kShortestFrame || bytes[0] != kStart || bytes[length - 1] != kEnd) return frame;
  unsigned sum = 0;
  for (size_t i = 0; i + 2 < length; ++i) sum += bytes[i];
  // A wrong checksum clears just this flag; the fields and body below are still decoded, so a test
  // can look at them.
  frame.wellFormed = static_cast<uint8_t>((sum + (length - 2)) & 0x7F) == bytes[length - 2];
  frame.target = {bytes[1], bytes[2], bytes[3]};
  frame.source = {bytes[4], bytes[5], bytes[6]};
  frame.type = bytes[7];
  for (size_t i = kHeaderLength; i + 2 < length; ++i) {
    // The last body byte is at length - 3. An escape there has no partner, as the checksum comes
    // next, and is kept as a plain byte.
    if (bytes[i] == kEscape && i + 3 < length) {
      frame.body.push_back(static_cast<uint8_t>(~bytes[++i]));
    } else {
      frame.body.push_back(bytes[i]);
    }
  }
  return frame;
}

Bytes quilBody(const Bytes& frame) { return decodeFrame(frame.data(), frame.size()).body; }

PATH pathOf(std::initializer_list<uint8_t> ids) {
  PATH path{};
  for (uint8_t id : ids) path.levels[path.NumLevels++] = id;
  return path;
}

Bytes quilPath(const Bytes& ids) { return wirePath(static_cast<uint8_t>(ids.size()), ids.data(), ids.size()); }

Bytes pathBytes(const PATH& path) {
  return wirePath(path.NumLevels, path.levels, std::min<unsigned>(path.NumLevels, PATH_MAX_LEVELS));
}

Bytes u16Bytes(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

Bytes quilU16(uint16_t value) { return u16Bytes(value); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes setBody(const PATH& destination, const PATH& source, uint16_t number, uint16_t count,
              const Bytes& data, int leadByte) {
  Bytes lead;
  // The length field counts data alone: three data bytes with a lead byte announce 3, while four
  // bytes follow.
  if (leadByte >= 0) lead.push_back(static_cast<uint8_t>(leadByte));
  return concat({pathBytes(destination), pathBytes(source), u16Bytes(number), u16Bytes(count),
                 u16Bytes(static_cast<uint16_t>(data.size())), lead, data});
}

Bytes getBody(const PATH& destination, const PATH& source, uint8_t requestedType, uint16_t argument) {
  return concat({pathBytes(destination), pathBytes(source), Bytes{requestedType}, u16Bytes(argument)});
}

Bytes ackBody(uint8_t kind) { return {kind}; }

Bytes busyAckBody(uint32_t delayMs) {
  // Kind, then the delay with its low byte first: 500 ms (0x1F4) gives 0B F4 01 00 00.
  return {kAckBusy, static_cast<uint8_t>(delayMs), static_cast<uint8_t>(delayMs >> 8),
          static_cast<uint8_t>(delayMs >> 16), static_cast<uint8_t>(delayMs >> 24)};
}

Bytes eventBody(const PATH& destination, const PATH& source, uint16_t id, uint16_t data1,
                uint16_t data2, uint8_t noAck) {
  return concat({pathBytes(destination), pathBytes(source), u16Bytes(id), u16Bytes(data1),
                 u16Bytes(data2), Bytes{noAck}});
}

SetFields parseSetBody(const Bytes& body) {
  SetFields fields{};
  size_t at = 0;
  auto path = [&](PATH* out) {
    // at() throws std::out_of_range when the body ends too early, so a truncated body fails the
    // test at this point.
    out->NumLevels = body.at(at++);
    for (unsigned i = 0; i < out->NumLevels; ++i) {
      const uint8_t id = body.at(at++);
      // Ids beyond the record's capacity are read but not stored; skipping the read would shift
      // the fields that follow.
      if (i < PATH_MAX_LEVELS) out->levels[i] = id;
    }
  };
  auto u16 = [&]() {
    uint16_t value = static_cast<uint16_t>(body.at(at) | body.at(at + 1) << 8);
    at += 2;
    return value;
  };
  path(&fields.destination);
  path(&fields.source);
  fields.number = u16();
  fields.count = u16();
  fields.length = u16();
  // Takes the whole rest, whatever the length field says, so a test can compare the two. A lead
  // byte would land in data[0].
  fields.data.assign(body.begin() + static_cast<long>(at), body.end());
  return fields;
}
