#include "QVInterface.h"

#include <cstring>

#include "QVBytes.h"
#include "QVNull.h"
#include "QVTree.h"
#include "dbstrm.h"

namespace {

// The engine only descends through directories; every operation goes to the
// tree whatever the type, so two records serve every object.
const QuilObject kDirectoryRecord = {QUILTYPE_Directory, QUILOBJ_FLAG_CHILDREN, 0};
const QuilObject kLeafRecord = {QUILTYPE_UInt32Param, 0, 0};

constexpr uint16_t kNoSize = 255;
constexpr unsigned kMaxNumberBytes = 4;

// The first count levels of the cursor's PATH as a tree path, when the tree
// can hold them. No QVPath is made of a path that it would refuse.
bool treePath(const QuilHandler* cursor, unsigned count, QVPath& path) {
  if (cursor == nullptr) return false;
  if (QVPath::fromRecord(cursor->path, count, path)) return true;
  cqv << "QVINTERFACE: refused a bus path of " << static_cast<unsigned>(cursor->path.NumLevels)
      << " levels" << std::endl;
  return false;
}

bool objectPath(const QuilHandler* cursor, QVPath& path) {
  return cursor != nullptr && treePath(cursor, cursor->path.NumLevels, path);
}

// The cursor's path when it names a variable that holds a value: a bus
// device may address a directory or a missing object with any write, and
// neither takes one.
bool leafPath(const QuilHandler* cursor, QVPath& path) {
  return objectPath(cursor, path) && theQVTree.exists(path) && !theQVTree.isDir(path);
}

void storeLittleEndian(uint32_t value, uint8_t* out, unsigned count) {
  for (unsigned i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The variable's check of a bus write, before the tree's raw write (which
// applies no checks: the program's own updates of read-only variables use
// it too).
bool writeAllowed(const QVPath& path, const uint8_t* data, unsigned n, unsigned offset) {
  QVBase& variable = theQVTree.getQVlocal(path);
  if (variable.type() != QVTypeInteger) return !variable.isReadOnly();
  // A whole number is checked against its range; any other window the raw
  // write refuses itself.
  if (offset != 0 || n == 0 || n > kMaxNumberBytes) return true;
  const int value = static_cast<int>(qvbytes::littleEndianValue(data, n));
  return theQVTree.checkSet(path, value) == QV_OK;
}

// The variable registered at exactly the cursor's path; the tree's null
// variable answers for any other path.
QVBase& variableAt(QuilHandler* cursor) {
  QVPath path;
  if (objectPath(cursor, path)) return theQVTree.getQV(path);
  return QVTree::nullQV();
}

// min and max each keep their last answer in their own bytes for the caller
// to read: the engine's entries hand back a pointer to the value.
const void* limit(QuilHandler* cursor, int (QVBase::*answer)(QuilHandler*),
                  uint8_t (&bytes)[kMaxNumberBytes]) {
  storeLittleEndian(static_cast<uint32_t>((variableAt(cursor).*answer)(cursor)), bytes,
                    kMaxNumberBytes);
  return bytes;
}

}  // namespace

const QuilObjectHandlers QVInterfaceHandlers = {
    QVINTERFACE_Open,            // 0
    QVINTERFACE_SetValue,        // 1
    QVINTERFACE_GetValue,        // 2
    QVINTERFACE_SetInt,          // 3
    nullptr,                     // 4
    QVINTERFACE_GetSize,         // 5
    QVINTERFACE_GetChild,        // 6
    QVINTERFACE_GetMinValue,     // 7
    QVINTERFACE_GetMaxValue,     // 8
    QVINTERFACE_Unsupported,     // 9
    QVINTERFACE_GetRenderType,   // 10
    nullptr,                     // 11
    nullptr,                     // 12
    nullptr,                     // 13
    QVINTERFACE_GetDisplayValue, // 14
    nullptr,                     // 15
    QVINTERFACE_Null,            // 16
};

const QuilObject* QVINTERFACE_Root() { return &kDirectoryRecord; }

// The cursor is the object: there is nothing to point it at.
void QVINTERFACE_Open(QuilHandler*, uint16_t) {}

uint8_t QVINTERFACE_SetValue(QuilHandler* cursor, const uint8_t* data) {
  QVPath path;
  if (data == nullptr || !leafPath(cursor, path)) return QUIL_FAILED;
  if (!writeAllowed(path, data, cursor->segmentLength, cursor->DataOffset)) return QUIL_FAILED;
  // The raw write only reads the bytes.
  unsigned char* bytes = const_cast<unsigned char*>(data);
  return theQVTree.set(path, bytes, cursor->segmentLength, cursor->DataOffset) == QV_CHANGED
             ? QUIL_OK
             : QUIL_FAILED;
}

uint8_t QVINTERFACE_GetValue(QuilHandler* cursor, uint8_t* out) {
  QVPath path;
  if (out == nullptr || !objectPath(cursor, path)) return QUIL_FAILED;
  unsigned copied =
      theQVTree.get(path, reinterpret_cast<char*>(out), cursor->length, cursor->DataOffset);
  return copied == 0 ? QUIL_FAILED : QUIL_OK;
}

uint8_t QVINTERFACE_SetInt(QuilHandler* cursor, int16_t value) {
  QVPath path;
  if (!leafPath(cursor, path) || theQVTree.getQVlocal(path).type() != QVTypeInteger) {
    return QUIL_FAILED;
  }
  return theQVTree.adjust(path, value) == QV_CHANGED ? QUIL_OK : QUIL_FAILED;
}

uint16_t QVINTERFACE_GetSize(QuilHandler* cursor) {
  QVPath path;
  if (!objectPath(cursor, path) || !theQVTree.exists(path)) return kNoSize;
  // Computed variables refresh their value before its size is read.
  if (cursor->DataOffset == 0) theQVTree.getQVlocal(path).checkGet();
  return static_cast<uint16_t>(theQVTree.size(path));
}

const QuilObject* QVINTERFACE_GetChild(QuilHandler* cursor, uint16_t* rowOut) {
  if (rowOut != nullptr) *rowOut = 0;
  if (cursor == nullptr) return nullptr;
  // The levels resolved so far and the id being looked at.
  QVPath child;
  if (!treePath(cursor, static_cast<unsigned>(cursor->level) + 1, child)) return nullptr;
  if (!theQVTree.exists(child)) return nullptr;
  return theQVTree.isDir(child) ? &kDirectoryRecord : &kLeafRecord;
}

const void* QVINTERFACE_GetMinValue(QuilHandler* cursor) {
  static uint8_t bytes[kMaxNumberBytes];
  return limit(cursor, &QVBase::GetMinValue, bytes);
}

const void* QVINTERFACE_GetMaxValue(QuilHandler* cursor) {
  static uint8_t bytes[kMaxNumberBytes];
  return limit(cursor, &QVBase::GetMaxValue, bytes);
}

uint8_t QVINTERFACE_GetRenderType(QuilHandler* cursor) {
  return static_cast<uint8_t>(variableAt(cursor).GetRenderType(cursor));
}

uint8_t QVINTERFACE_GetDisplayValue(QuilHandler* cursor, uint8_t* out) {
  if (cursor == nullptr || out == nullptr) return QUIL_FAILED;
  // The engine's entry names no value: the variable shows its own.
  const int display = variableAt(cursor).GetDisplayValue(cursor, 0);
  const unsigned count = cursor->length < kMaxNumberBytes ? cursor->length : kMaxNumberBytes;
  storeLittleEndian(static_cast<uint32_t>(display), out, count);
  return QUIL_OK;
}

uint8_t QVINTERFACE_Unsupported(QuilHandler* cursor, const QuilEvent* event) {
  // A bus device can send any event to any object; the tree takes none.
  QVPath path;
  cqv << "QVINTERFACE_Unsupported: event " << (event != nullptr ? event->id : 0)
      << " to " << (objectPath(cursor, path) ? path.str() : std::string("?")) << " dropped"
      << std::endl;
  return 0;
}

int QVINTERFACE_Null(QuilHandler*, int) { return 0; }
