// The engine's type records: how each object type opens, reads, writes and
// adjusts its value. Every length, offset and segment comes from the cursor,
// which a peer's frame may have filled, so each operation checks it against
// the value before touching memory.
#include <cstring>

#include "ErrorLog.h"
#include "QuilErrors.h"
#include "QuilObject.h"

namespace {

template <class Record>
const Record* recordOf(const QuilHandler* cursor) {
  return static_cast<const Record*>(cursor->object);
}

uint8_t reportBeyondSize() {
  ERROR_LogError(QUILERR_OBJ_SET_BEYOND_SIZE);
  return QUIL_FAILED;
}

// A window [offset, offset + length) that lies inside a value of size bytes.
bool fitsInside(uint16_t offset, uint16_t length, uint16_t size) {
  return offset < size && length <= size - offset;
}

uint8_t doNothing(QuilHandler*, const uint8_t*) { return 0; }
// A directory holds no value; its one byte reads as 0, so that a GET answer
// never carries whatever the caller's output held.
uint8_t readNothing(QuilHandler* cursor, uint8_t* out) {
  if (cursor->length > 0) out[0] = 0;
  return 0;
}
uint8_t adjustNothing(QuilHandler*, int16_t) { return 0; }
const void* noLimit(QuilHandler*) { return nullptr; }
uint16_t sizeOne(QuilHandler*) { return 1; }

// Name id 0, for records without one of their own: a u16 table column and
// SetFunctObj, which carries a name text instead.
uint8_t noNameId(QuilHandler*, uint16_t* out) {
  *out = 0;
  return 0;
}

// Entries that read the same field of every record that has it.

// The cursor's data is the record's own value.
template <class Record>
void valueOpen(QuilHandler* cursor, uint16_t) {
  cursor->data = reinterpret_cast<uint8_t*>(recordOf<Record>(cursor)->value);
}

template <class Record>
uint8_t nameIdOf(QuilHandler* cursor, uint16_t* out) {
  *out = recordOf<Record>(cursor)->nameId;
  return 0;
}

template <class Record>
const void* minOf(QuilHandler* cursor) {
  return &recordOf<Record>(cursor)->min;
}

template <class Record>
const void* maxOf(QuilHandler* cursor) {
  return &recordOf<Record>(cursor)->max;
}

// An object without an event function leaves the event unconsumed (1).
template <class Record>
uint8_t eventOf(QuilHandler* cursor, const QuilEvent* event) {
  QuilEventFn handler = recordOf<Record>(cursor)->event;
  return handler != nullptr ? handler(cursor, event) : 1;
}

// ---- Directory and Array -------------------------------------------------

void directoryOpen(QuilHandler* cursor, uint16_t) { cursor->data = nullptr; }

const QuilObject* directoryChild(QuilHandler* cursor, uint16_t* rowOut) {
  const QuilDirectory* dir = recordOf<QuilDirectory>(cursor);
  uint8_t id = QUILOBJ_CurrentId(cursor);
  if (id > dir->highestId || dir->children == nullptr) return nullptr;
  *rowOut = 0;
  return dir->children[id];
}

// Every row id reaches the one row object.
const QuilObject* arrayChild(QuilHandler* cursor, uint16_t* rowOut) {
  const QuilDirectory* dir = recordOf<QuilDirectory>(cursor);
  uint8_t id = QUILOBJ_CurrentId(cursor);
  if (id > dir->highestId || dir->children == nullptr) return nullptr;
  *rowOut = id;
  return dir->children[0];
}

const void* directoryMin(QuilHandler*) {
  static const uint8_t zero = 0;
  return &zero;
}

const void* directoryMax(QuilHandler* cursor) { return &recordOf<QuilDirectory>(cursor)->highestId; }

uint8_t directoryEvent(QuilHandler* cursor, const QuilEvent* event) {
  const QuilDirectory* dir = recordOf<QuilDirectory>(cursor);
  if (dir->eventFilter != nullptr && dir->eventFilter(cursor, event) == QUILOBJ_EVENT_CONSUMED) {
    return QUILOBJ_EVENT_CONSUMED;
  }
  QuilEventFn handler = nullptr;
  if (event->id == QUIL_EVENT_CONSTRUCT_OBJECT) handler = dir->onConstruct;
  if (event->id == QUIL_EVENT_DESTRUCT_OBJECT) handler = dir->onDestruct;
  if (handler == nullptr) return QUILOBJ_EVENT_PASSED;
  handler(cursor, event);
  return QUILOBJ_EVENT_CONSUMED;
}

// ---- UInt8Param and UInt8ParamTblRowCached ------------------------------

void uint8RowOpen(QuilHandler* cursor, uint16_t) {
  uint8_t* column = recordOf<QuilUInt8Param>(cursor)->value;
  cursor->data = column != nullptr ? column + QUILOBJ_RowOf(cursor) : nullptr;
}

uint8_t uint8Get(QuilHandler* cursor, uint8_t* out) {
  if (cursor->DataOffset != 0 || cursor->length == 0) return QUIL_FAILED;
  const QuilUInt8Param* param = recordOf<QuilUInt8Param>(cursor);
  if (param->get == nullptr && cursor->data == nullptr) {
    out[0] = 0;  // an object without a value reads as 0
    return QUIL_OK;
  }
  if (param->get != nullptr && param->get(cursor, out) == QUIL_FAILED) return QUIL_FAILED;
  if (cursor->data != nullptr) out[0] = *cursor->data;
  return QUIL_OK;
}

// The current value, read through the type's get whatever the cursor's window.
uint8_t uint8Current(QuilHandler* cursor, uint8_t* value) {
  QuilHandler whole = *cursor;
  whole.length = 1;
  whole.DataOffset = 0;
  return uint8Get(&whole, value);
}

// Stores a value after reading the current one. An unchanged value of a
// cached column does not call the set function, so a cached column keeps its
// old value when the set function refuses: the next set of the new value
// calls it again.
uint8_t uint8Apply(QuilHandler* cursor, uint8_t value, const uint8_t* data, bool cachedColumn) {
  const QuilUInt8Param* param = recordOf<QuilUInt8Param>(cursor);
  uint8_t current = 0;
  if (uint8Current(cursor, &current) == QUIL_FAILED) return QUIL_FAILED;
  if (value < param->min || value > param->max) return QUIL_FAILED;
  if (value == current && cachedColumn) return QUIL_OK;
  const bool stored = value != current && cursor->data != nullptr;
  if (stored) *cursor->data = value;
  if (param->set != nullptr && param->set(cursor, data) == QUIL_FAILED) {
    if (stored && cachedColumn) *cursor->data = current;
    return QUIL_FAILED;
  }
  return QUIL_OK;
}

bool numberWriteFits(const QuilHandler* cursor, uint16_t size) {
  return cursor->DataOffset == 0 && cursor->segmentLength >= size;
}

uint8_t uint8Set(QuilHandler* cursor, const uint8_t* data) {
  if (!numberWriteFits(cursor, 1)) return QUIL_FAILED;
  return uint8Apply(cursor, data[0], data, false);
}

uint8_t uint8RowSet(QuilHandler* cursor, const uint8_t* data) {
  if (!numberWriteFits(cursor, 1)) return QUIL_FAILED;
  return uint8Apply(cursor, data[0], data, true);
}

template <class T>
T clampedSum(T current, int16_t delta, T min, T max) {
  int64_t sum = static_cast<int64_t>(current) + delta;
  if (sum < static_cast<int64_t>(min)) return min;
  if (sum > static_cast<int64_t>(max)) return max;
  return static_cast<T>(sum);
}

uint8_t uint8AdjustWith(QuilHandler* cursor, int16_t delta, bool cachedColumn) {
  if (cursor->DataOffset != 0) return QUIL_FAILED;
  const QuilUInt8Param* param = recordOf<QuilUInt8Param>(cursor);
  uint8_t current = 0;
  if (uint8Current(cursor, &current) == QUIL_FAILED) return QUIL_FAILED;
  uint8_t value = clampedSum<uint8_t>(current, delta, param->min, param->max);
  return uint8Apply(cursor, value, &value, cachedColumn);
}

uint8_t uint8Adjust(QuilHandler* cursor, int16_t delta) { return uint8AdjustWith(cursor, delta, false); }
uint8_t uint8RowAdjust(QuilHandler* cursor, int16_t delta) { return uint8AdjustWith(cursor, delta, true); }

// ---- UInt16Param, UInt16ParamTableRow and UInt32Param -------------------
//
// Wider numbers share one implementation over the value type and the record.
// Out of range and unchanged values answer 1 and leave the value alone.

template <class T, class Record>
struct WideNumber {
  // One byte at DataOffset, or the whole value into an output that holds it.
  static uint8_t get(QuilHandler* cursor, uint8_t* out) {
    bool oneByte = cursor->length == 1;
    bool fits = oneByte ? cursor->DataOffset < sizeof(T)
                        : cursor->DataOffset == 0 && cursor->length >= sizeof(T);
    if (!fits) return QUIL_FAILED;
    const Record* param = recordOf<Record>(cursor);
    if (param->get == nullptr && cursor->data == nullptr) {
      std::memset(out, 0, oneByte ? 1 : sizeof(T));  // an object without a value reads as 0
      return QUIL_OK;
    }
    if (param->get != nullptr && param->get(cursor, out) == QUIL_FAILED) return QUIL_FAILED;
    if (cursor->data != nullptr) {
      if (oneByte) {
        out[0] = cursor->data[cursor->DataOffset];
      } else {
        std::memcpy(out, cursor->data, sizeof(T));
      }
    }
    return QUIL_OK;
  }

  // The whole current value, read through the type's get.
  static uint8_t current(QuilHandler* cursor, T* value) {
    QuilHandler whole = *cursor;
    whole.length = sizeof(T);
    whole.DataOffset = 0;
    uint8_t bytes[sizeof(T)] = {};
    if (get(&whole, bytes) == QUIL_FAILED) return QUIL_FAILED;
    std::memcpy(value, bytes, sizeof(T));
    return QUIL_OK;
  }

  static uint8_t apply(QuilHandler* cursor, T value, const uint8_t* data) {
    const Record* param = recordOf<Record>(cursor);
    T now = 0;
    if (current(cursor, &now) == QUIL_FAILED) return QUIL_FAILED;
    if (value < param->min || value > param->max) return QUILOBJ_UNCHANGED;
    if (value == now) {
      if (param->set != nullptr && param->set(cursor, data) == QUIL_FAILED) return QUIL_FAILED;
      return QUILOBJ_UNCHANGED;
    }
    if (cursor->data != nullptr) std::memcpy(cursor->data, &value, sizeof(T));
    return param->set != nullptr ? param->set(cursor, data) : QUILOBJ_UNCHANGED;
  }

  static uint8_t set(QuilHandler* cursor, const uint8_t* data) {
    if (!numberWriteFits(cursor, sizeof(T))) return QUIL_FAILED;
    T value;
    std::memcpy(&value, data, sizeof(T));
    return apply(cursor, value, data);
  }

  static uint8_t adjust(QuilHandler* cursor, int16_t delta) {
    if (cursor->DataOffset != 0) return QUIL_FAILED;
    const Record* param = recordOf<Record>(cursor);
    T now = 0;
    if (current(cursor, &now) == QUIL_FAILED) return QUIL_FAILED;
    T value = clampedSum<T>(now, delta, param->min, param->max);
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return apply(cursor, value, bytes);
  }

  static uint16_t size(QuilHandler*) { return sizeof(T); }
};

using UInt16 = WideNumber<uint16_t, QuilUInt16Param>;
using UInt16Row = WideNumber<uint16_t, QuilUInt16ParamTableRow>;
using UInt32 = WideNumber<uint32_t, QuilUInt32Param>;

// Each row has a whole u16 of its own.
void uint16RowOpen(QuilHandler* cursor, uint16_t) {
  uint16_t* column = recordOf<QuilUInt16ParamTableRow>(cursor)->columnBase;
  cursor->data = column != nullptr ? reinterpret_cast<uint8_t*>(column + QUILOBJ_RowOf(cursor)) : nullptr;
}

// ---- Const8 and the two-byte constant -----------------------------------

void const8Open(QuilHandler* cursor, uint16_t) {
  // Nothing writes through the data pointer of a constant.
  cursor->data = const_cast<uint8_t*>(&recordOf<QuilConst8>(cursor)->value);
}

uint8_t const8Get(QuilHandler* cursor, uint8_t* out) {
  if (cursor->DataOffset != 0 || cursor->length == 0) return QUIL_FAILED;
  out[0] = recordOf<QuilConst8>(cursor)->value;
  return QUIL_OK;
}

void const16Open(QuilHandler* cursor, uint16_t) {
  cursor->data = const_cast<uint8_t*>(recordOf<QuilConst16>(cursor)->bytes);
}

uint8_t const16Get(QuilHandler* cursor, uint8_t* out) {
  if (!fitsInside(cursor->DataOffset, cursor->length, 2)) return QUIL_FAILED;
  // A read of no bytes may come with no buffer at all.
  if (cursor->length > 0) {
    std::memcpy(out, recordOf<QuilConst16>(cursor)->bytes + cursor->DataOffset, cursor->length);
  }
  return QUIL_OK;
}

uint16_t sizeTwo(QuilHandler*) { return 2; }

// ---- StringObj -----------------------------------------------------------

void stringOpen(QuilHandler* cursor, uint16_t) {
  cursor->data = reinterpret_cast<uint8_t*>(recordOf<QuilStringObj>(cursor)->buffer);
}

// Stores printable characters from DataOffset on, up to the maximum length,
// and terminates the text after the last one stored.
uint8_t stringSet(QuilHandler* cursor, const uint8_t* data) {
  const QuilStringObj* text = recordOf<QuilStringObj>(cursor);
  if (cursor->DataOffset > text->maxLength) return QUIL_FAILED;
  uint16_t position = cursor->DataOffset;
  for (uint16_t i = 0; i < cursor->segmentLength && position < text->maxLength; ++i) {
    if (data[i] < 0x20) break;
    text->buffer[position++] = static_cast<char>(data[i]);
  }
  text->buffer[position] = '\0';
  return QUIL_OK;
}

// Copies the text from DataOffset up to its end, at most length bytes. A
// position at or past the end reads as a zero byte; a shorter text is
// terminated inside the output.
uint8_t stringGet(QuilHandler* cursor, uint8_t* out) {
  const QuilStringObj* text = recordOf<QuilStringObj>(cursor);
  uint16_t capacity = static_cast<uint16_t>(text->maxLength + 1);
  if (cursor->length > capacity || cursor->DataOffset > text->maxLength) return QUIL_FAILED;
  uint16_t copied = 0;
  uint16_t position = cursor->DataOffset;
  while (copied < cursor->length && position < capacity && text->buffer[position] != '\0') {
    out[copied++] = static_cast<uint8_t>(text->buffer[position++]);
  }
  if (copied < cursor->length) out[copied] = 0;
  return QUIL_OK;
}

// Steps the character at DataOffset through the printable set.
uint8_t stringAdjust(QuilHandler* cursor, int16_t delta) {
  const QuilStringObj* text = recordOf<QuilStringObj>(cursor);
  if (cursor->DataOffset >= text->maxLength) return QUIL_FAILED;
  char& c = text->buffer[cursor->DataOffset];
  int value = static_cast<unsigned char>(c) + delta;
  if (value < 0x20 || value > 0x7F) return QUIL_FAILED;
  c = static_cast<char>(value);
  return QUIL_OK;
}

uint16_t stringSize(QuilHandler* cursor) {
  return static_cast<uint16_t>(recordOf<QuilStringObj>(cursor)->maxLength + 1);
}

// ---- SetFunct, SetFunctObj and SetFunctVariableSize ---------------------
//
// The three function-backed types share their layout up to the functions:
// size, buffer, open, set, get.

template <class Record>
uint16_t functSize(const QuilHandler* cursor) {
  return recordOf<Record>(cursor)->size;
}

template <>
uint16_t functSize<QuilSetFunctVariableSize>(const QuilHandler* cursor) {
  const QuilSetFunctVariableSize* object = recordOf<QuilSetFunctVariableSize>(cursor);
  return object->size != nullptr ? object->size(const_cast<QuilHandler*>(cursor)) : object->defaultSize;
}

template <class Record>
void functOpen(QuilHandler* cursor, uint16_t) {
  const Record* object = recordOf<Record>(cursor);
  cursor->data = object->buffer;
  if (object->open != nullptr) object->open(cursor);
}

// Copies the segment into the buffer; a write that does not fit the value is
// refused with error 52.
template <class Record>
uint8_t functStore(QuilHandler* cursor, const uint8_t* data) {
  const Record* object = recordOf<Record>(cursor);
  if (!fitsInside(cursor->DataOffset, cursor->segmentLength, functSize<Record>(cursor))) {
    return reportBeyondSize();
  }
  if (object->buffer != nullptr && cursor->segmentLength > 0) {
    std::memcpy(object->buffer + cursor->DataOffset, data, cursor->segmentLength);
  }
  return 0;
}

uint8_t setFunctSet(QuilHandler* cursor, const uint8_t* data) {
  if (functStore<QuilSetFunct>(cursor, data) == QUIL_FAILED) return QUIL_FAILED;
  const QuilSetFunct* object = recordOf<QuilSetFunct>(cursor);
  if (object->set == nullptr) return QUIL_OK;
  return object->set(cursor, object->buffer != nullptr ? object->buffer : data);
}

uint8_t setFunctObjSet(QuilHandler* cursor, const uint8_t* data) {
  if (functStore<QuilSetFunctObj>(cursor, data) == QUIL_FAILED) return QUIL_FAILED;
  const QuilSetFunctObj* object = recordOf<QuilSetFunctObj>(cursor);
  if (object->set == nullptr) return QUIL_OK;
  // An empty segment has no bytes of its own to hand over.
  bool passReceived = object->buffer == nullptr || (cursor->DataOffset == 0 && cursor->segmentLength > 0);
  return object->set(cursor, passReceived ? data : object->buffer);
}

// A set function takes the received data as they are and checks them itself.
uint8_t variableSizeSet(QuilHandler* cursor, const uint8_t* data) {
  const QuilSetFunctVariableSize* object = recordOf<QuilSetFunctVariableSize>(cursor);
  if (object->set != nullptr) return object->set(cursor, data);
  return functStore<QuilSetFunctVariableSize>(cursor, data);
}

// A refusal of the get function refuses the read: the output would hold
// nothing of the value.
template <class Record>
uint8_t functGet(QuilHandler* cursor, uint8_t* out) {
  const Record* object = recordOf<Record>(cursor);
  if (!fitsInside(cursor->DataOffset, cursor->length, functSize<Record>(cursor))) return QUIL_FAILED;
  if (object->get == nullptr && object->buffer == nullptr) {
    if (cursor->length > 0) std::memset(out, 0, cursor->length);  // nothing behind it: zeros
    return QUIL_OK;
  }
  if (object->get != nullptr && object->get(cursor, out) == QUIL_FAILED) return QUIL_FAILED;
  if (object->buffer != nullptr && cursor->length > 0) {
    std::memcpy(out, object->buffer + cursor->DataOffset, cursor->length);
  }
  return QUIL_OK;
}

template <class Record>
uint16_t functSizeEntry(QuilHandler* cursor) {
  return functSize<Record>(cursor);
}

// The size function stands where the other types keep their event function.
uint8_t variableSizeEvent(QuilHandler* cursor, const QuilEvent*) {
  const QuilSetFunctVariableSize* object = recordOf<QuilSetFunctVariableSize>(cursor);
  if (object->size == nullptr) return 1;
  return object->size(cursor) == 0 ? 0 : 1;
}

}  // namespace

// Entries 10 to 16 (render type, lead bytes, display value, name text,
// spare) stay empty in every type record of the engine.
#define NO_EXTENDED_ENTRIES nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr

const QuilObjectHandlers QuilDirectoryHandlers = {
    directoryOpen, doNothing, readNothing, adjustNothing, nameIdOf<QuilDirectory>, sizeOne,
    directoryChild, directoryMin, directoryMax, directoryEvent, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilArrayHandlers = {
    directoryOpen, doNothing, readNothing, adjustNothing, nameIdOf<QuilDirectory>, sizeOne,
    arrayChild, directoryMin, directoryMax, directoryEvent, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilUInt8ParamHandlers = {
    valueOpen<QuilUInt8Param>, uint8Set, uint8Get, uint8Adjust, nameIdOf<QuilUInt8Param>, sizeOne,
    nullptr, minOf<QuilUInt8Param>, maxOf<QuilUInt8Param>, eventOf<QuilUInt8Param>, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilUInt8ParamTblRowCachedHandlers = {
    uint8RowOpen, uint8RowSet, uint8Get, uint8RowAdjust, nameIdOf<QuilUInt8Param>, sizeOne,
    nullptr, minOf<QuilUInt8Param>, maxOf<QuilUInt8Param>, eventOf<QuilUInt8Param>, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilUInt16ParamHandlers = {
    valueOpen<QuilUInt16Param>, UInt16::set, UInt16::get, UInt16::adjust, nameIdOf<QuilUInt16Param>,
    UInt16::size, nullptr, minOf<QuilUInt16Param>, maxOf<QuilUInt16Param>, eventOf<QuilUInt16Param>,
    NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilUInt16ParamTableRowHandlers = {
    uint16RowOpen, UInt16Row::set, UInt16Row::get, UInt16Row::adjust, noNameId, UInt16Row::size,
    nullptr, minOf<QuilUInt16ParamTableRow>, maxOf<QuilUInt16ParamTableRow>,
    eventOf<QuilUInt16ParamTableRow>, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilUInt32ParamHandlers = {
    valueOpen<QuilUInt32Param>, UInt32::set, UInt32::get, UInt32::adjust, nameIdOf<QuilUInt32Param>,
    UInt32::size, nullptr, minOf<QuilUInt32Param>, maxOf<QuilUInt32Param>, eventOf<QuilUInt32Param>,
    NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilConst8Handlers = {
    const8Open, doNothing, const8Get, adjustNothing, nameIdOf<QuilConst8>, sizeOne,
    nullptr, noLimit, noLimit, eventOf<QuilConst8>, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilConst16Handlers = {
    const16Open, doNothing, const16Get, adjustNothing, nullptr, sizeTwo,
    nullptr, noLimit, noLimit, nullptr, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilStringObjHandlers = {
    stringOpen, stringSet, stringGet, stringAdjust, nameIdOf<QuilStringObj>, stringSize,
    nullptr, noLimit, noLimit, eventOf<QuilStringObj>, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilSetFunctHandlers = {
    functOpen<QuilSetFunct>, setFunctSet, functGet<QuilSetFunct>, adjustNothing,
    nameIdOf<QuilSetFunct>, functSizeEntry<QuilSetFunct>, nullptr, noLimit, noLimit,
    eventOf<QuilSetFunct>, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilSetFunctObjHandlers = {
    functOpen<QuilSetFunctObj>, setFunctObjSet, functGet<QuilSetFunctObj>, adjustNothing,
    noNameId, functSizeEntry<QuilSetFunctObj>, nullptr, noLimit, noLimit,
    eventOf<QuilSetFunctObj>, NO_EXTENDED_ENTRIES};

const QuilObjectHandlers QuilSetFunctVariableSizeHandlers = {
    functOpen<QuilSetFunctVariableSize>, variableSizeSet, functGet<QuilSetFunctVariableSize>,
    adjustNothing, nameIdOf<QuilSetFunctVariableSize>, functSizeEntry<QuilSetFunctVariableSize>,
    nullptr, noLimit, noLimit, variableSizeEvent, NO_EXTENDED_ENTRIES};
