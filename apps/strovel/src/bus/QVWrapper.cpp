/*
 * Serves a tree variable's operations from a live engine object by calling the entries of its
 * type's handler record. An operation builds a fresh cursor with the object, its path, a length
 * and an offset, opens it where a value is read or written, and passes it to the entry. Integer
 * operations first ask size() for the width and go on only for 1, 2 or 4 bytes. An entry that is
 * null in the handler record leads to a refusal or a default answer. The subclasses differ in
 * their handler record, and some also in the reported type or the way the size is found.
 */
#include "QVWrapper.h"

#include <cstring>
#include <vector>

#include "FatalReport.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/QVWrapper.cpp");

namespace {
bool isNumberWidth(unsigned width) { return width == 1 || width == 2 || width == 4; }

// Whether value is a number of that many bytes; every int fits four.
bool fitsWidth(unsigned width, int value) {
  // Four bytes take negative values too, as their bit pattern. For the smaller widths max is 255
  // or 65535, so -1 and 256 are both refused at width 1.
  if (width == 4) return true;
  long long max = (1LL << (8 * width)) - 1;
  return value >= 0 && value <= max;
}

// Writes the number in the host's byte order; memcpy avoids any alignment demand on bytes. The
// caller has checked the width, so the last branch means four.
void storeNumber(unsigned width, uint32_t value, uint8_t* bytes) {
  if (width == 1) {
    bytes[0] = static_cast<uint8_t>(value);
  } else if (width == 2) {
    uint16_t half = static_cast<uint16_t>(value);
    std::memcpy(bytes, &half, sizeof(half));
  } else {
    std::memcpy(bytes, &value, sizeof(value));
  }
}

uint32_t loadNumber(unsigned width, const uint8_t* bytes) {
  if (width == 1) return bytes[0];
  if (width == 2) {
    uint16_t half;
    std::memcpy(&half, bytes, sizeof(half));
    return half;
  }
  uint32_t word;
  std::memcpy(&word, bytes, sizeof(word));
  return word;
}

// The cursor's length and offset are 16 bits wide; larger requests must be turned away before the
// casts, which would cut 65537 down to 1.
const uint16_t kMaxCursorCount = 0xFFFF;
}  // namespace

// The path is copied, so the caller's may be a temporary. The object and handler records are only
// pointed to and must outlive the wrapper.
QVWrapper::QVWrapper(const std::string& typeName, const QuilObject* object,
                     const QuilObjectHandlers* handlers, const QVPath& path)
    : QVBase(typeName), pObject_(object), pHandlers_(handlers), path_(path) {
  ASSERT_VALID_PTR(object);
  ASSERT_VALID_PTR(handlers);
}

QVWrapper::~QVWrapper() {}

// The braces zero every field not set below. Length and segmentLength are equal, so an access is a
// single segment.
QuilHandler QVWrapper::cursor(uint16_t length, uint16_t offset) const {
  QuilHandler c{};
  path_.getPath(c.path);
  c.object = pObject_;
  c.state = 1;
  c.length = length;
  c.segmentLength = length;
  c.DataOffset = offset;
  return c;
}

void QVWrapper::open(QuilHandler& c) const {
  if (pHandlers_->open != nullptr) pHandlers_->open(&c, c.length);
}

bool QVWrapper::isReadOnlyObject() const { return (pObject_->flags & QUILOBJ_FLAG_READ_ONLY) != 0; }

// Reads through whichever entry is passed, so the plain value and the display value share this
// code. On failure value is left untouched. A four-byte number above 2147483647 comes back as a
// negative int with the same bits.
bool QVWrapper::readNumber(uint16_t width, int& value, uint8_t (*entry)(QuilHandler*, uint8_t*)) {
  if (entry == nullptr) return false;
  QuilHandler c = cursor(width, 0);
  open(c);
  uint8_t bytes[4] = {};
  if (entry(&c, bytes) == QUIL_FAILED) return false;
  value = static_cast<int>(loadNumber(width, bytes));
  return true;
}

QVError QVWrapper::get(std::string& value) {
  // The size counts the terminating zero. For a size of 5 the cursor asks for 4 bytes and the
  // fifth byte of the buffer is set to zero, so the assignment below always finds an end.
  unsigned total = size();
  if (total == 0) {
    value.clear();
    return QV_OK;
  }
  std::vector<uint8_t> buffer(total, 0);
  QuilHandler c = cursor(static_cast<uint16_t>(total - 1), 0);
  open(c);
  if (pHandlers_->get == nullptr || pHandlers_->get(&c, buffer.data()) == QUIL_FAILED) return QV_NOT_AVAILABLE;
  buffer[total - 1] = 0;
  value.assign(reinterpret_cast<const char*>(buffer.data()));
  return QV_OK;
}

QVError QVWrapper::get(int& value) {
  unsigned width = size();
  if (!isNumberWidth(width)) return QV_NOT_AVAILABLE;
  int number = 0;
  if (!readNumber(static_cast<uint16_t>(width), number, pHandlers_->get)) {
    cqv << "QVWrapper::get: GetValue failed" << std::endl;
    return QV_NOT_AVAILABLE;
  }
  value = number;
  return QV_OK;
}

// The output is cleared first: an object may deliver fewer bytes than asked.
unsigned QVWrapper::get(char* p, unsigned n, unsigned offset) {
  if (n == 0 || n > kMaxCursorCount || offset > kMaxCursorCount) return 0;
  ASSERT_VALID_PTR(p);
  std::memset(p, 0, n);
  QuilHandler c = cursor(static_cast<uint16_t>(n), static_cast<uint16_t>(offset));
  open(c);
  if (pHandlers_->get == nullptr) return 0;
  uint8_t result = pHandlers_->get(&c, reinterpret_cast<uint8_t*>(p));
  return result == QUIL_FAILED || result == QUILOBJ_UNCHANGED ? 0 : n;
}

int QVWrapper::set(int value, bool) {
  unsigned width = size();
  if (!isNumberWidth(width) || !fitsWidth(width, value)) return QV_REJECTED;
  int current = 0;
  // The comparison has to read before the write, since afterwards the old value is gone. A failed
  // read counts as different and does not stop the write.
  bool same = readNumber(static_cast<uint16_t>(width), current, pHandlers_->get) && current == value;
  uint8_t bytes[4] = {};
  storeNumber(width, static_cast<uint32_t>(value), bytes);
  QuilHandler c = cursor(static_cast<uint16_t>(width), 0);
  open(c);
  if (pHandlers_->set == nullptr || pHandlers_->set(&c, bytes) == QUIL_FAILED) return QV_REJECTED;
  return same ? QV_UNCHANGED : QV_CHANGED;
}

int QVWrapper::set(const std::string& value, bool) {
  if (value.size() > kMaxCursorCount) return QV_REJECTED;
  std::string current;
  // The read gives at most size - 1 characters and stops at a zero byte, so a longer value or one
  // with an embedded zero never counts as unchanged.
  bool same = get(current) == QV_OK && current == value;
  // The length leaves out the terminating zero, though c_str() still has one behind the data. An
  // empty value is written with length 0.
  QuilHandler c = cursor(static_cast<uint16_t>(value.size()), 0);
  open(c);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(value.c_str());
  if (pHandlers_->set == nullptr || pHandlers_->set(&c, data) == QUIL_FAILED) return QV_REJECTED;
  return same ? QV_UNCHANGED : QV_CHANGED;
}

int QVWrapper::set(unsigned char* p, unsigned n, unsigned offset) {
  if (n > kMaxCursorCount || offset > kMaxCursorCount) return QV_REJECTED;
  // A write of length 0 still reaches the object, since it may run a set function. The entry then
  // gets a valid pointer even when p is null.
  static const uint8_t kNothing = 0;
  const uint8_t* data = &kNothing;
  if (n != 0) {
    ASSERT_VALID_PTR(p);
    data = p;
  }
  QuilHandler c = cursor(static_cast<uint16_t>(n), static_cast<uint16_t>(offset));
  open(c);
  if (pHandlers_->set == nullptr || pHandlers_->set(&c, data) == QUIL_FAILED) return QV_REJECTED;
  // Bytes are not compared with the old content, so a successful write always reports a change.
  return QV_CHANGED;
}

void QVWrapper::touch() {
  unsigned width = size();
  int current = 0;
  if (!isNumberWidth(width) ||
      !readNumber(static_cast<uint16_t>(width), current, pHandlers_->get)) {
    return;
  }
  // The number goes back through a second cursor, opened anew for the write. The result is
  // dropped, as touch() has no way to report a refusal.
  uint8_t bytes[4] = {};
  storeNumber(width, static_cast<uint32_t>(current), bytes);
  QuilHandler c = cursor(static_cast<uint16_t>(width), 0);
  open(c);
  if (pHandlers_->set != nullptr) pHandlers_->set(&c, bytes);
}

// The sum is taken as an unsigned number of the object's width; one that
// leaves the width is refused rather than wrapped.
int QVWrapper::adjust(int delta, bool) {
  unsigned width = size();
  int current = 0;
  if (!isNumberWidth(width) || get(current) != QV_OK) return QV_REJECTED;
  // The step through uint32_t undoes the sign that get(int) gives large four-byte numbers:
  // 0xFFFFFFFF reads as -1 but counts as 4294967295 here. The sum needs 64 bits. At width 1, 250
  // plus 10 is 260, above 255, and is refused.
  long long sum = static_cast<long long>(static_cast<uint32_t>(current)) + delta;
  long long max = (1LL << (8 * width)) - 1;
  if (sum < 0 || sum > max) return QV_REJECTED;
  return set(static_cast<int>(static_cast<uint32_t>(sum)), true);
}

QVError QVWrapper::checkSet(int) { return isReadOnly() ? QV_REJECTED : QV_OK; }

QVError QVWrapper::checkSet(const std::string&) { return isReadOnlyObject() ? QV_REJECTED : QV_OK; }

// Constants are recognised by the address of their handler record, so they count as read-only
// whatever their flags say.
bool QVWrapper::isReadOnly() const {
  return isReadOnlyObject() || pHandlers_ == &QuilConst8Handlers;
}

QVError QVWrapper::checkSet(const unsigned char*, unsigned, unsigned) {
  return isReadOnlyObject() ? QV_REJECTED : QV_OK;
}

// A type without a size entry answers 0. That is no number width, so integer operations refuse it
// and the string read gives an empty text.
unsigned QVWrapper::size() const {
  if (pHandlers_->size == nullptr) return 0;
  QuilHandler c = cursor(0, 0);
  return pHandlers_->size(&c);
}

const std::string& QVWrapper::name() const {
  // The caller gets a reference, so the string must outlive the call; all wrappers share this one.
  static const std::string noName("NoName");
  return noName;
}

QVType QVWrapper::type() const { return QVTypeInteger; }

// The adapter's cursor may point at a stand-in record; the object is opened
// as itself.
void QVWrapper::Init(QuilHandler* c) {
  if (c == nullptr) return;
  c->object = pObject_;
  open(*c);
}

int QVWrapper::GetNameStringId(QuilHandler*, int) {
  if (pHandlers_->nameId == nullptr) return 0;
  QuilHandler c = cursor(0, 0);
  uint16_t id = 0;
  return pHandlers_->nameId(&c, &id) == QUIL_FAILED ? 0 : id;
}

int QVWrapper::GetMinValue(QuilHandler*) { return minValue(); }

int QVWrapper::GetMaxValue(QuilHandler*) { return maxValue(); }

int QVWrapper::GetRenderType(QuilHandler*) {
  // The type's entry takes precedence over the value stored in the object record.
  if (pHandlers_->renderType == nullptr) return pObject_->renderType;
  QuilHandler c = cursor(0, 0);
  return pHandlers_->renderType(&c);
}

// Ignores the caller's cursor and reads through its own, at the object's full width. Every failure
// ends as 0, which a caller cannot tell from a displayed 0.
int QVWrapper::GetDisplayValue(QuilHandler*, int) {
  unsigned width = size();
  int value = 0;
  if (!isNumberWidth(width)) return 0;
  auto entry = pHandlers_->displayValue != nullptr ? pHandlers_->displayValue : pHandlers_->get;
  return readNumber(static_cast<uint16_t>(width), value, entry) ? value : 0;
}

// The pointer must lead to at least size() bytes, because the limit is read at the same width as
// the value itself. result is set only on success.
bool QVWrapper::castMinMax(const void* value, int& result) const {
  if (value == nullptr) {
    cqv << "QVWrapper::castMinMax: ValidPtr( result ) failed" << std::endl;
    return false;
  }
  unsigned width = size();
  if (!isNumberWidth(width)) {
    cqv << "castMinMax called for non-integer value" << std::endl;
    return false;
  }
  result = static_cast<int>(loadNumber(width, static_cast<const uint8_t*>(value)));
  return true;
}

// Shared by minValue and maxValue. An object without the entry, with a null answer or with a size
// that is no number width gives 0, so 0 may also mean that there is no limit.
int QVWrapper::limit(const void* (*entry)(QuilHandler*)) {
  if (entry == nullptr) return 0;
  QuilHandler c = cursor(0, 0);
  int result = 0;
  return castMinMax(entry(&c), result) ? result : 0;
}

int QVWrapper::minValue() { return limit(pHandlers_->min); }

int QVWrapper::maxValue() { return limit(pHandlers_->max); }

int QVWrapper::hasLeadByte() {
  if (pHandlers_->hasLeadByte == nullptr) return 0;
  QuilHandler c = cursor(0, 0);
  return pHandlers_->hasLeadByte(&c, 0);
}

int QVWrapper::getLeadByte() {
  // A missing entry answers with the engine's failure code, not 0, since 0 could be a real byte.
  if (pHandlers_->getLeadByte == nullptr) return QUIL_FAILED;
  QuilHandler c = cursor(0, 0);
  return pHandlers_->getLeadByte(&c);
}

int QVWrapper::spare() {
  // Objects without a lead byte answer 0 here even if their type has a spare entry.
  if (pHandlers_->getLeadByte == nullptr || pHandlers_->spare == nullptr) return 0;
  QuilHandler c = cursor(0, 0);
  return pHandlers_->spare(&c, 0);
}

int QVWrapper::setLeadByte(unsigned char byte) {
  if (pHandlers_->setLeadByte == nullptr) return QUIL_FAILED;
  QuilHandler c = cursor(0, 0);
  return pHandlers_->setLeadByte(&c, byte);
}

// ---- The family: one class per wrapped object type ------------------------

QVConst8::QVConst8(const QuilObject* object, const QVPath& path)
    : QVWrapper("Const8", object, &QuilConst8Handlers, path) {}

// Each constructor fixes the handler record for its class, so the object passed in must be of the
// matching type; newWrapper ensures this by switching on the record's type.
QVUInt8Param::QVUInt8Param(const QuilObject* object, const QVPath& path)
    : QVWrapper("UInt8Param", object, &QuilUInt8ParamHandlers, path) {}

QVUInt8ParamTableRow::QVUInt8ParamTableRow(const QuilObject* object, const QVPath& path)
    : QVWrapper("UInt8ParamTblRowCached", object, &QuilUInt8ParamTblRowCachedHandlers, path) {}

QVUInt16Param::QVUInt16Param(const QuilObject* object, const QVPath& path)
    : QVWrapper("UInt16Param", object, &QuilUInt16ParamHandlers, path) {}

QVUInt16ParamTableRow::QVUInt16ParamTableRow(const QuilObject* object, const QVPath& path)
    : QVWrapper("UInt16ParamTableRow", object, &QuilUInt16ParamTableRowHandlers, path) {}

QVUInt32Param::QVUInt32Param(const QuilObject* object, const QVPath& path)
    : QVWrapper("UInt32Param", object, &QuilUInt32ParamHandlers, path) {}

QVStringObj::QVStringObj(const QuilObject* object, const QVPath& path)
    : QVWrapper("StringObj", object, &QuilStringObjHandlers, path) {}

// Replaces the base class's integer answer, as the set function types below do.
QVType QVStringObj::type() const { return QVTypeString; }

QVSetFunct::QVSetFunct(const QuilObject* object, const QVPath& path)
    : QVWrapper("SetFunct", object, &QuilSetFunctHandlers, path) {}

QVType QVSetFunct::type() const { return QVTypeString; }

QVSetFunctObj::QVSetFunctObj(const QuilObject* object, const QVPath& path)
    : QVWrapper("SetFunctObj", object, &QuilSetFunctObjHandlers, path) {}

QVType QVSetFunctObj::type() const { return QVTypeString; }

// The downcast holds only for records that really are QuilSetFunctVariableSize; it gives size()
// access to the fields the base record lacks.
QVSetFunctVariableSize::QVSetFunctVariableSize(const QuilObject* object, const QVPath& path)
    : QVWrapper("SetFunctVariableSize", object, &QuilSetFunctVariableSizeHandlers, path),
      pVariableSizeObject_(static_cast<const QuilSetFunctVariableSize*>(object)) {}

QVType QVSetFunctVariableSize::type() const { return QVTypeString; }

// Bypasses the handler record's size entry. Being virtual, it also sets the width and buffer
// length that the base class's operations use.
unsigned QVSetFunctVariableSize::size() const {
  if (pVariableSizeObject_->size == nullptr) return pVariableSizeObject_->defaultSize;
  return pVariableSizeObject_->size(nullptr);
}
