// The engine's object layer. A device exposes its state as a static tree of
// QuilObject records; a PATH names one object. Every operation runs through
// an access cursor (QuilHandler) and the per-type record of 17 operations
// (QuilObjectHandlers) that the build's type table holds for the object's
// type code. Results: 0 success, 255 failure; the walk answers 0 found,
// 1 absent, -1 invalid.
//
// The type codes are per build (the list QUILENGINE_OBJECT_TYPES in the
// program's quilengine_config.h); the records below are laid out the same in
// every build.
#pragma once

#include <cstdint>

#include "PathRecord.h"
#include "QuilHandler.h"
#include "quilengine_config.h"

// The type codes of this build.
enum QuilObjectType : uint8_t {
#define QUILENGINE_TYPE_CODE(type, code, record) type = code,
  QUILENGINE_OBJECT_TYPES(QUILENGINE_TYPE_CODE)
#undef QUILENGINE_TYPE_CODE
};

// Object flags.
constexpr uint8_t QUILOBJ_FLAG_CHILDREN = 0x01;    // a directory: PATH ids continue below it
constexpr uint8_t QUILOBJ_FLAG_PARAMETERS = 0x02;  // a leaf that takes the remaining ids as parameters
constexpr uint8_t QUILOBJ_FLAG_READ_ONLY = 0x08;   // every set is refused
constexpr uint8_t QUILOBJ_FLAG_RENDER = 0x20;      // sent as text by the render module
constexpr uint8_t QUILOBJ_FLAG_TREE = 0x40;        // carried in the tree, not interpreted here

// Events delivered to objects.
constexpr uint16_t QUIL_EVENT_CONSTRUCT_OBJECT = 176;
constexpr uint16_t QUIL_EVENT_DESTRUCT_OBJECT = 177;
constexpr uint16_t QUIL_EVENT_EXECUTE_OBJECT = 178;

struct QuilEvent {
  uint16_t id;
  uint16_t data1;
  uint16_t data2;
};

// Per-object functions. Get and set return 0, or 255 for failure; event
// functions return 0 when they consumed the event and 1 when not. A get
// function writes at most the cursor's length bytes into out (or into the
// cursor's data pointer, which the type then copies from); a set function
// reads at most the cursor's segmentLength bytes of data, unless the object
// has a buffer, which it then receives instead.
typedef uint8_t (*QuilGetFn)(QuilHandler* cursor, uint8_t* out);
typedef uint8_t (*QuilSetFn)(QuilHandler* cursor, const uint8_t* data);
typedef uint8_t (*QuilEventFn)(QuilHandler* cursor, const QuilEvent* event);
typedef void (*QuilOpenFn)(QuilHandler* cursor);
// May be called without a cursor (null).
typedef uint16_t (*QuilSizeFn)(QuilHandler* cursor);

// The three bytes every object record starts with.
struct QuilObject {
  uint8_t type;        // QuilObjectType of the build
  uint8_t flags;
  uint8_t renderType;  // reported when the type has no renderType entry
};

// Directory and Array. An array's child table has one entry, the row object
// shared by every id 0..highestId.
struct QuilDirectory : QuilObject {
  uint8_t highestId;
  const QuilObject* const* children;  // null entries are absent ids
  uint16_t nameId;
  QuilEventFn eventFilter;  // runs first; 0 consumes the event
  QuilEventFn onConstruct;  // event 176
  QuilEventFn onDestruct;   // event 177
};

// UInt8Param and UInt8ParamTblRowCached (whose value is the base of a byte
// column indexed by the row).
struct QuilUInt8Param : QuilObject {
  uint8_t max;
  uint8_t min;
  uint16_t nameId;
  uint8_t* value;  // may be null: the get function alone delivers the value
  QuilGetFn get;   // called before each read
  QuilSetFn set;   // called on every accepted set
  QuilEventFn event;
};

struct QuilUInt16Param : QuilObject {
  uint16_t max;
  uint16_t min;
  uint16_t nameId;
  uint16_t* value;
  QuilGetFn get;
  QuilSetFn set;
  QuilEventFn event;
};

// A u16 column: row r lives at columnBase[r].
struct QuilUInt16ParamTableRow : QuilObject {
  uint16_t max;
  uint16_t min;
  uint16_t* columnBase;  // may be null
  QuilGetFn get;
  QuilSetFn set;
  QuilEventFn event;
};

struct QuilUInt32Param : QuilObject {
  uint32_t max;
  uint32_t min;
  uint16_t nameId;
  uint32_t* value;
  QuilGetFn get;
  QuilSetFn set;
  QuilEventFn event;
};

struct QuilConst8 : QuilObject {
  uint16_t nameId;
  uint8_t value;
  QuilEventFn event;
};

// A two-byte constant.
struct QuilConst16 : QuilObject {
  uint8_t bytes[2];
};

struct QuilStringObj : QuilObject {
  uint8_t unused;
  uint16_t nameId;
  uint8_t maxLength;
  char* buffer;  // maxLength + 1 bytes
  QuilEventFn event;
};

struct QuilSetFunct : QuilObject {
  uint16_t nameId;
  uint16_t size;
  uint8_t* buffer;  // size bytes, may be null
  QuilOpenFn open;
  QuilSetFn set;
  QuilGetFn get;
  QuilEventFn event;
};

struct QuilSetFunctObj : QuilObject {
  const char* name;
  uint16_t size;
  uint8_t* buffer;
  QuilOpenFn open;
  QuilSetFn set;
  QuilGetFn get;
  QuilEventFn event;
};

// The size is the size function's answer when there is one. Events go to the
// size function too: a result of 0 counts as consumed.
struct QuilSetFunctVariableSize : QuilObject {
  uint16_t nameId;
  uint16_t defaultSize;
  uint8_t* buffer;  // the capacity of the buffer is defaultSize bytes
  QuilOpenFn open;
  QuilSetFn set;
  QuilGetFn get;
  QuilSizeFn size;
};

// The per-type record of 17 operations. Entries may be empty; an accessor
// then answers with its fixed result.
struct QuilObjectHandlers {
  void (*open)(QuilHandler* cursor, uint16_t size);                        // 0
  uint8_t (*set)(QuilHandler* cursor, const uint8_t* data);                // 1: 0, 1 or 255
  uint8_t (*get)(QuilHandler* cursor, uint8_t* out);                       // 2
  uint8_t (*adjust)(QuilHandler* cursor, int16_t delta);                   // 3
  uint8_t (*nameId)(QuilHandler* cursor, uint16_t* out);                   // 4
  uint16_t (*size)(QuilHandler* cursor);                                   // 5
  const QuilObject* (*child)(QuilHandler* cursor, uint16_t* rowOut);       // 6
  const void* (*min)(QuilHandler* cursor);                                 // 7
  const void* (*max)(QuilHandler* cursor);                                 // 8
  uint8_t (*event)(QuilHandler* cursor, const QuilEvent* event);           // 9
  uint8_t (*renderType)(QuilHandler* cursor);                              // 10
  uint8_t (*getLeadByte)(QuilHandler* cursor);                             // 11
  uint8_t (*setLeadByte)(QuilHandler* cursor, uint8_t byte);               // 12
  uint16_t (*hasLeadByte)(QuilHandler* cursor, uint16_t arg);              // 13
  uint8_t (*displayValue)(QuilHandler* cursor, uint8_t* out);              // 14
  const char* (*nameText)(QuilHandler* cursor);                            // 15
  int (*spare)(QuilHandler* cursor, int arg);                              // 16
};

// The engine's type records, one per object type.
extern const QuilObjectHandlers QuilDirectoryHandlers;
extern const QuilObjectHandlers QuilArrayHandlers;
extern const QuilObjectHandlers QuilUInt8ParamHandlers;
extern const QuilObjectHandlers QuilUInt8ParamTblRowCachedHandlers;
extern const QuilObjectHandlers QuilUInt16ParamHandlers;
extern const QuilObjectHandlers QuilUInt16ParamTableRowHandlers;
extern const QuilObjectHandlers QuilUInt32ParamHandlers;
extern const QuilObjectHandlers QuilConst8Handlers;
extern const QuilObjectHandlers QuilConst16Handlers;
extern const QuilObjectHandlers QuilStringObjHandlers;
extern const QuilObjectHandlers QuilSetFunctHandlers;
extern const QuilObjectHandlers QuilSetFunctObjHandlers;
extern const QuilObjectHandlers QuilSetFunctVariableSizeHandlers;

// The shared null object: a read-only Const8 of value 0. A child table entry
// pointing at it marks an absent id.
extern const QuilConst8 QUILOBJ_NullObject;

// The type table of the build: the record of a type code, null for a code
// without one or above the build's last. Setting replaces one entry (strovel
// routes every code to its variable tree); null restores the build's record.
const QuilObjectHandlers* QUILOBJ_GetTypeHandlers(uint8_t type);
void QUILOBJ_SetTypeHandlers(uint8_t type, const QuilObjectHandlers* handlers);

// The root of the program's object tree; without one every walk is invalid.
void QUILOBJ_SetRoot(const QuilObject* root);
const QuilObject* QUILOBJ_GetRoot();

// The project's object-event handler: receives the events that no object
// consumed and answers for them (busmerl's consumes them all). Without one
// such events stay unconsumed (1).
typedef uint8_t (*QuilObjectEventFn)(QuilHandler* cursor, const QuilEvent* event);
void QUILOBJ_SetObjectEventHandler(QuilObjectEventFn handler);

typedef void (*QuilPostSetHookFn)(QuilHandler* cursor, const uint8_t* data);
typedef void (*QuilPostAdjustHookFn)(QuilHandler* cursor, int16_t delta);
void QUILOBJ_SetPostSetHook(QuilPostSetHookFn hook);
void QUILOBJ_SetPostAdjustHook(QuilPostAdjustHookFn hook);

// Copies the PATH into the cursor; a count above 20 reports error 19 and
// yields 255.
uint8_t QUILOBJ_ParsePath(QuilHandler* cursor, const PATH* path);
// Walks from the root by the cursor's PATH and opens the object reached:
// 0 found, 1 absent, -1 invalid.
// A set that stores nothing because the number is out of range or unchanged.
constexpr uint8_t QUILOBJ_UNCHANGED = 1;
// Event operations: consumed, or passed on to the next handler.
constexpr uint8_t QUILOBJ_EVENT_CONSUMED = 0;
constexpr uint8_t QUILOBJ_EVENT_PASSED = 1;

enum QuilWalkResult : int { QUILOBJ_FOUND = 0, QUILOBJ_ABSENT = 1, QUILOBJ_INVALID = -1 };
int QUILOBJ_Resolve(QuilHandler* cursor);
// Opens a given object without a walk: 1 for the null object, -1 for none.
int QUILOBJ_OpenObject(QuilHandler* cursor, const QuilObject* object);
void QUILOBJ_Open(QuilHandler* cursor, uint16_t size);

// Writes segmentLength bytes of data at DataOffset; refused (255) for a
// read-only object. 0, 1 (numbers: out of range or unchanged) or 255.
uint8_t QUILOBJ_Set(QuilHandler* cursor, const uint8_t* data);
// Adds a signed delta to a numeric value, clamped to its range.
uint8_t QUILOBJ_Adjust(QuilHandler* cursor, int16_t delta);
// Reads length bytes from DataOffset into out.
uint8_t QUILOBJ_Get(QuilHandler* cursor, uint8_t* out);
uint16_t QUILOBJ_Size(QuilHandler* cursor);
const QuilObject* QUILOBJ_Child(QuilHandler* cursor, uint16_t* rowOut);
const void* QUILOBJ_Min(QuilHandler* cursor);
const void* QUILOBJ_Max(QuilHandler* cursor);
uint8_t QUILOBJ_NameId(QuilHandler* cursor, uint16_t* out);
const char* QUILOBJ_NameText(QuilHandler* cursor);
uint8_t QUILOBJ_NameLength(QuilHandler* cursor, uint8_t* out);
uint8_t QUILOBJ_Flags(QuilHandler* cursor);
uint8_t QUILOBJ_RenderType(QuilHandler* cursor);
// The value of a one- or two-byte object; 255 for any other size.
uint8_t QUILOBJ_GetNumber(QuilHandler* cursor, int16_t* out);
uint8_t QUILOBJ_GetLeadByte(QuilHandler* cursor);
uint8_t QUILOBJ_SetLeadByte(QuilHandler* cursor, uint8_t byte);
bool QUILOBJ_HasLeadByte(QuilHandler* cursor);
// Delivers an event: 0 when the object consumed it, else the project's
// object-event handler's answer.
uint8_t QUILOBJ_Event(QuilHandler* cursor, const QuilEvent* event);
int QUILOBJ_Spare(QuilHandler* cursor, int arg);

// A pair of PATHs, always in this order: the object on the receiving device,
// then the object on the sending device.
struct QuilPathPair {
  const PATH* target;
  const PATH* source;
};

// Copies a whole PATH; a count above 20 reports error 74 and yields 255.
uint8_t QUILPATH_Copy(const PATH* src, PATH* dst);
bool QUILPATH_Equal(const PATH* a, const PATH* b);
void QUILPATH_SwapPair(QuilPathPair* pair);
