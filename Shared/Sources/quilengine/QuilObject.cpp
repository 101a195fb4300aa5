/*
 * Routes each operation on an object to the handler record for its type code, so callers work with
 * a cursor and need not know the type. A path is first checked and copied into a cursor, then
 * walked from the root; the object reached is sized and opened, after which the accessors act on
 * it through that cursor. A failed walk clears the cursor's object, and the accessors then give
 * their fixed answers. The type table, root and hooks are shared by all cursors, so the root must
 * be set before the first walk.
 */
#include "QuilObject.h"

#include <array>
#include <cstring>

#include "ErrorLog.h"
#include "QuilErrors.h"

const QuilConst8 QUILOBJ_NullObject = {{QUILTYPE_Const8, QUILOBJ_FLAG_READ_ONLY, 0}, 0, 0, nullptr};

namespace {

using TypeTable = std::array<const QuilObjectHandlers*, QUILENGINE_OBJECT_TYPE_COUNT>;

// Runs at compile time. Slots whose code is missing from the build's list stay null, and a code
// past the end of the table stops the build.
constexpr TypeTable buildTypeTable() {
  TypeTable table{};
#define QUILENGINE_TYPE_ENTRY(type, code, record) table[type] = &record;
  QUILENGINE_OBJECT_TYPES(QUILENGINE_TYPE_ENTRY)
#undef QUILENGINE_TYPE_ENTRY
  return table;
}

// Kept apart from the working table so that QUILOBJ_SetTypeHandlers can restore an entry after it
// was replaced.
constexpr TypeTable kBuildTypes = buildTypeTable();
TypeTable typeTable = kBuildTypes;

const QuilObject* rootObject;
QuilObjectEventFn objectEventHandler;
QuilPostSetHookFn postSetHook;
QuilPostAdjustHookFn postAdjustHook;

// The record that serves the cursor's object; null when there is no object
// or its type code has no record in this build.
const QuilObjectHandlers* recordOf(const QuilHandler* cursor) {
  if (cursor == nullptr || cursor->object == nullptr) return nullptr;
  return QUILOBJ_GetTypeHandlers(cursor->object->type);
}

// Compares the address, not the content: another read-only Const8 of value 0 is an ordinary
// object.
bool isNullObject(const QuilObject* object) { return object == &QUILOBJ_NullObject; }

// Runs one entry of the cursor's record; without a record or that entry the
// accessor answers with its fixed result.
template <class Result, class Entry, class... Args>
Result callEntry(QuilHandler* cursor, Entry QuilObjectHandlers::*entry, Result fixed, Args... args) {
  const QuilObjectHandlers* record = recordOf(cursor);
  if (record == nullptr || record->*entry == nullptr) return fixed;
  return (record->*entry)(cursor, args...);
}

// The end of a walk: the cursor takes the object and the object prepares it.
int openFound(QuilHandler* cursor, const QuilObject* object, uint16_t row) {
  cursor->rowIndex = row;
  // Must precede QUILOBJ_Size and QUILOBJ_Open, since both find their record through the cursor's
  // object.
  cursor->object = object;
  cursor->state = 1;
  cursor->segmentNumber = 0;
  cursor->reserved1 = 0;
  cursor->reserved2 = 0;
  cursor->DataOffset = 0;
  // A type without an open entry sets no pointer, so one left from an earlier object must not
  // survive here.
  cursor->data = nullptr;
  uint16_t size = QUILOBJ_Size(cursor);
  // Both lengths start as the whole value, so a caller that wants only part of it narrows them
  // after opening.
  cursor->length = size;
  cursor->segmentLength = size;
  QUILOBJ_Open(cursor, size);
  return QUILOBJ_FOUND;
}

int notFound(QuilHandler* cursor, int result) {
  cursor->object = nullptr;
  cursor->data = nullptr;
  return result;
}

}  // namespace

const QuilObjectHandlers* QUILOBJ_GetTypeHandlers(uint8_t type) {
  return type < typeTable.size() ? typeTable[type] : nullptr;
}

// Keeps the pointer without copying, so the record must live as long as it is installed. The
// change reaches every object of that type at once.
void QUILOBJ_SetTypeHandlers(uint8_t type, const QuilObjectHandlers* handlers) {
  if (type >= typeTable.size()) return;
  typeTable[type] = handlers != nullptr ? handlers : kBuildTypes[type];
}

void QUILOBJ_SetRoot(const QuilObject* root) { rootObject = root; }
const QuilObject* QUILOBJ_GetRoot() { return rootObject; }
void QUILOBJ_SetObjectEventHandler(QuilObjectEventFn handler) { objectEventHandler = handler; }
void QUILOBJ_SetPostSetHook(QuilPostSetHookFn hook) { postSetHook = hook; }
void QUILOBJ_SetPostAdjustHook(QuilPostAdjustHookFn hook) { postAdjustHook = hook; }

// The count is checked before the copy, so a refused path leaves the cursor's previous one in
// place.
uint8_t QUILOBJ_ParsePath(QuilHandler* cursor, const PATH* path) {
  if (path->NumLevels > PATH_MAX_LEVELS) {
    ERROR_LogError(QUILERR_PATH_TOO_LONG);
    return QUIL_FAILED;
  }
  std::memcpy(&cursor->path, path, sizeof(PATH));
  return QUIL_OK;
}

// A path of no levels skips the loop and opens the root itself with row 0.
int QUILOBJ_Resolve(QuilHandler* cursor) {
  const QuilObject* current = rootObject;
  if (current == nullptr) return notFound(cursor, QUILOBJ_INVALID);
  // The walk uses a cursor of its own, so the caller's one changes only once the outcome is known.
  // Directories passed on the way are not opened.
  QuilHandler walk{};
  if (QUILOBJ_ParsePath(&walk, &cursor->path) != QUIL_OK) return notFound(cursor, QUILOBJ_INVALID);
  // Holds what the last child step reported: a directory writes 0, an array writes the id. A path
  // ending in id 7 of an array therefore opens the shared row object with row 7.
  uint16_t row = 0;
  for (uint8_t i = 0; i < walk.path.NumLevels; ++i) {
    if ((current->flags & QUILOBJ_FLAG_CHILDREN) == 0) {
      // The remaining ids are parameters of such a leaf.
      if (current->flags & QUILOBJ_FLAG_PARAMETERS) break;
      return notFound(cursor, QUILOBJ_INVALID);
    }
    walk.object = current;
    walk.level = i;
    const QuilObject* next = QUILOBJ_Child(&walk, &row);
    if (next == nullptr || isNullObject(next)) return notFound(cursor, QUILOBJ_ABSENT);
    current = next;
  }
  return openFound(cursor, current, row);
}

int QUILOBJ_OpenObject(QuilHandler* cursor, const QuilObject* object) {
  if (object == nullptr) return notFound(cursor, QUILOBJ_INVALID);
  if (isNullObject(object)) return notFound(cursor, QUILOBJ_ABSENT);
  return openFound(cursor, object, 0);
}

void QUILOBJ_Open(QuilHandler* cursor, uint16_t size) {
  const QuilObjectHandlers* record = recordOf(cursor);
  if (record != nullptr && record->open != nullptr) record->open(cursor, size);
}

uint8_t QUILOBJ_Set(QuilHandler* cursor, const uint8_t* data) {
  const QuilObjectHandlers* record = recordOf(cursor);
  if (record == nullptr || record->set == nullptr) return QUIL_FAILED;
  // The object can be read here because a record was found, which recordOf grants only for a
  // cursor with an object.
  if (cursor->object->flags & QUILOBJ_FLAG_READ_ONLY) return QUIL_FAILED;
  uint8_t result = record->set(cursor, data);
  // Only 255 holds the hook back. A result of 1, as a 16-bit number gives for an unchanged value,
  // still reaches it.
  if (result != QUIL_FAILED && postSetHook != nullptr) postSetHook(cursor, data);
  return result;
}

uint8_t QUILOBJ_Adjust(QuilHandler* cursor, int16_t delta) {
  const QuilObjectHandlers* record = recordOf(cursor);
  if (record == nullptr || record->adjust == nullptr) return QUIL_FAILED;
  // An adjust changes the value like a set does.
  if (cursor->object->flags & QUILOBJ_FLAG_READ_ONLY) return QUIL_FAILED;
  uint8_t result = record->adjust(cursor, delta);
  // The hook gets the requested delta, not the applied one: 250 plus 10 with a maximum of 255
  // stores 255, yet the hook sees 10. The post-set hook does not run for an adjust.
  if (result != QUIL_FAILED && postAdjustHook != nullptr) postAdjustHook(cursor, delta);
  return result;
}

uint8_t QUILOBJ_Get(QuilHandler* cursor, uint8_t* out) {
  return callEntry<uint8_t>(cursor, &QuilObjectHandlers::get, QUIL_FAILED, out);
}

uint16_t QUILOBJ_Size(QuilHandler* cursor) {
  return callEntry<uint16_t>(cursor, &QuilObjectHandlers::size, 0);
}

// With no child entry the answer is null and rowOut stays untouched; QUILOBJ_Resolve reports that
// as absent.
const QuilObject* QUILOBJ_Child(QuilHandler* cursor, uint16_t* rowOut) {
  return callEntry<const QuilObject*>(cursor, &QuilObjectHandlers::child, nullptr, rowOut);
}

// The pointer leads to a limit as wide as the object's own number, so the caller must read it with
// that width. Null means no limit.
const void* QUILOBJ_Min(QuilHandler* cursor) {
  return callEntry<const void*>(cursor, &QuilObjectHandlers::min, nullptr);
}

const void* QUILOBJ_Max(QuilHandler* cursor) {
  return callEntry<const void*>(cursor, &QuilObjectHandlers::max, nullptr);
}

uint8_t QUILOBJ_NameId(QuilHandler* cursor, uint16_t* out) {
  // Checked here because the type entries write through the pointer without testing it.
  if (out == nullptr) return QUIL_FAILED;
  return callEntry<uint8_t>(cursor, &QuilObjectHandlers::nameId, QUIL_FAILED, out);
}

const char* QUILOBJ_NameText(QuilHandler* cursor) {
  return callEntry<const char*>(cursor, &QuilObjectHandlers::nameText, nullptr);
}

// An object without a name text succeeds with length 0, and a text of 300 characters is reported
// as 255.
uint8_t QUILOBJ_NameLength(QuilHandler* cursor, uint8_t* out) {
  if (out == nullptr || recordOf(cursor) == nullptr) return QUIL_FAILED;
  const char* text = QUILOBJ_NameText(cursor);
  size_t length = text != nullptr ? std::strlen(text) : 0;
  *out = static_cast<uint8_t>(length > 255 ? 255 : length);
  return QUIL_OK;
}

uint8_t QUILOBJ_Flags(QuilHandler* cursor) {
  return recordOf(cursor) != nullptr ? cursor->object->flags : 0;
}

uint8_t QUILOBJ_RenderType(QuilHandler* cursor) {
  const QuilObjectHandlers* record = recordOf(cursor);
  if (record == nullptr) return 0;
  if (record->renderType != nullptr) return record->renderType(cursor);
  return cursor->object->renderType;
}

// Low byte first: 0x34, 0x12 gives 0x1234. A single byte is not sign-extended, so 0xFF gives 255,
// while two bytes of 0xFF give -1.
uint8_t QUILOBJ_GetNumber(QuilHandler* cursor, int16_t* out) {
  uint16_t size = QUILOBJ_Size(cursor);
  if (size != 1 && size != 2) return QUIL_FAILED;
  // The read needs the whole value from its start, whatever window the caller had set. The window
  // is put back before the result is tested, so a failed read restores it too.
  uint16_t savedLength = cursor->length;
  uint16_t savedOffset = cursor->DataOffset;
  cursor->length = size;
  cursor->DataOffset = 0;
  uint8_t bytes[2] = {0, 0};
  uint8_t result = QUILOBJ_Get(cursor, bytes);
  cursor->length = savedLength;
  cursor->DataOffset = savedOffset;
  if (result == QUIL_FAILED) return QUIL_FAILED;
  *out = static_cast<int16_t>(size == 1 ? bytes[0] : bytes[0] | bytes[1] << 8);
  return QUIL_OK;
}

uint8_t QUILOBJ_GetLeadByte(QuilHandler* cursor) {
  return callEntry<uint8_t>(cursor, &QuilObjectHandlers::getLeadByte, QUIL_FAILED);
}

uint8_t QUILOBJ_SetLeadByte(QuilHandler* cursor, uint8_t byte) {
  return callEntry<uint8_t>(cursor, &QuilObjectHandlers::setLeadByte, QUIL_FAILED, byte);
}

bool QUILOBJ_HasLeadByte(QuilHandler* cursor) {
  return callEntry<uint16_t>(cursor, &QuilObjectHandlers::hasLeadByte, 0, uint16_t{0}) != 0;
}

uint8_t QUILOBJ_Event(QuilHandler* cursor, const QuilEvent* event) {
  const QuilObjectHandlers* record = recordOf(cursor);
  // Starting as passed sends the event to the project's handler even when the cursor has no object
  // or its type has no event entry.
  uint8_t result = QUILOBJ_EVENT_PASSED;
  if (record != nullptr && record->event != nullptr) result = record->event(cursor, event);
  // Only a passed event goes on to the project's handler; any other answer of
  // the object ends the delivery.
  if (result != QUILOBJ_EVENT_PASSED) return QUILOBJ_EVENT_CONSUMED;
  return objectEventHandler != nullptr ? objectEventHandler(cursor, event) : QUILOBJ_EVENT_PASSED;
}

int QUILOBJ_Spare(QuilHandler* cursor, int arg) {
  return callEntry<int>(cursor, &QuilObjectHandlers::spare, 0, arg);
}

uint8_t QUILPATH_Copy(const PATH* src, PATH* dst) {
  if (src->NumLevels > PATH_MAX_LEVELS) {
    ERROR_LogError(QUILERR_PATH_COPY);
    return QUIL_FAILED;
  }
  std::memcpy(dst, src, sizeof(PATH));
  return QUIL_OK;
}

// Ids beyond the count are ignored, so leftovers there do not make two paths differ.
bool QUILPATH_Equal(const PATH* a, const PATH* b) {
  if (a->NumLevels != b->NumLevels) return false;
  // Caps the comparison at the array's size: two paths that both claim 30 levels are compared over
  // 20 ids.
  unsigned count = a->NumLevels < PATH_MAX_LEVELS ? a->NumLevels : PATH_MAX_LEVELS;
  return std::memcmp(a->levels, b->levels, count) == 0;
}

// Exchanges only the pointers; the two paths themselves stay as they are.
void QUILPATH_SwapPair(QuilPathPair* pair) {
  const PATH* target = pair->target;
  pair->target = pair->source;
  pair->source = target;
}
