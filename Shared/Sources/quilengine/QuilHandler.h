// The engine's access cursor: every object operation runs through one. The
// walk by PATH fills it, the object's open operation points it at the value,
// and set and get read DataOffset, segmentLength and length from it. Each
// port keeps one for the frames it receives; other users keep theirs on the
// stack.
#pragma once

#include <cstdint>

#include "PathRecord.h"
#include "QuilResult.h"

struct QuilObject;

struct QuilHandler {
  uint16_t state;          // 1 once an object is opened; a SET receiver keeps its packet count here
  uint16_t segmentNumber;  // 0 on open; a SET receiver keeps the received packet number here
  uint16_t segmentLength;  // bytes to write in a set
  uint16_t DataOffset;     // byte position inside the value for set and get
  uint16_t length;         // bytes to read in a get; the object's size after open
  uint16_t rowIndex;       // the index reported by the last child step
  uint32_t reserved1;      // cleared on open
  uint8_t* data;           // where the value lives (null for function-backed objects)
  const QuilObject* object;
  PATH path;
  uint8_t level;           // the PATH id a child step is looking at
  uint8_t leadByte;        // lead byte received with the first segment
  uint16_t segmentSize;    // segment length of the first received segment
  uint32_t reserved2;      // cleared on open
};

// The PATH id that a child step resolves (the id at the cursor's level).
inline uint8_t QUILOBJ_CurrentId(const QuilHandler* cursor) {
  return cursor->level < cursor->path.NumLevels && cursor->level < PATH_MAX_LEVELS
             ? cursor->path.levels[cursor->level]
             : 0;
}

// The row of a row-indexed column: the PATH id before the last one, 0 when
// the PATH is too short to have one.
inline uint8_t QUILOBJ_RowOf(const QuilHandler* cursor) {
  uint8_t count = cursor->path.NumLevels;
  return count >= 2 && count <= PATH_MAX_LEVELS ? cursor->path.levels[count - 2] : 0;
}
