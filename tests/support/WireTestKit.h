// Bus frames, PATHs and message bodies as a peer writes and reads them, for
// tests, benchmarks and fuzz targets. Written from the wire format apart from
// the engine's own framing code, so the engine is checked against a second
// encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "PathRecord.h"
#include "QuilAddress.h"

using Bytes = std::vector<uint8_t>;

// ---- Frames: 0xF0, target, source, type, escaped body, checksum, 0xF7 ----

// A complete frame on the wire, addresses as three bytes each.
Bytes quilFrame(const Bytes& target, const Bytes& source, uint8_t type, const Bytes& body);
// The same frame, addresses as records.
Bytes encodeFrame(const QuilAddress& target, const QuilAddress& source, uint8_t type, const Bytes& body);

// A frame read back: header fields and the body with its escapes undone.
struct WireFrame {
  bool wellFormed;  // start and end byte, checksum
  QuilAddress target;
  QuilAddress source;
  uint8_t type;
  Bytes body;
};
// Decodes length bytes from 0xF0 through 0xF7; a frame too short or without
// its start and end bytes has no fields and an empty body.
WireFrame decodeFrame(const uint8_t* bytes, size_t length);
// The body of a frame (escapes undone), empty for a malformed one.
Bytes quilBody(const Bytes& frame);

// ---- PATHs and numbers ----

// The PATH of the given ids.
PATH pathOf(std::initializer_list<uint8_t> ids);
// A PATH on the wire: the count, then the ids.
Bytes quilPath(const Bytes& ids);
// The wire form of a PATH record; the count byte is the record's, even a
// hostile one over 20 (then only 20 ids follow).
Bytes pathBytes(const PATH& path);
// 16-bit numbers go low byte first.
Bytes u16Bytes(uint16_t value);
Bytes quilU16(uint16_t value);
Bytes concat(std::initializer_list<Bytes> parts);

// ---- Message bodies ----

// SET: destination, source, packet number and count, data length, an
// optional lead byte (leadByte >= 0), data.
Bytes setBody(const PATH& destination, const PATH& source, uint16_t number, uint16_t count,
              const Bytes& data, int leadByte = -1);
// GET: destination, source (where the answer goes), requested type, argument.
Bytes getBody(const PATH& destination, const PATH& source, uint8_t requestedType, uint16_t argument);
Bytes ackBody(uint8_t kind);
// The busy acknowledgement (kind 11) with its delay in milliseconds.
Bytes busyAckBody(uint32_t delayMs);
// EVENT: destination, source, id, two data words, the no-acknowledgement flag.
Bytes eventBody(const PATH& destination, const PATH& source, uint16_t id, uint16_t data1,
                uint16_t data2, uint8_t noAck);

// Fields of a SET body without lead byte.
struct SetFields {
  PATH destination;
  PATH source;
  uint16_t number;
  uint16_t count;
  uint16_t length;
  Bytes data;
};
SetFields parseSetBody(const Bytes& body);
