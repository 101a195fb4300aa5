#include "QVInteger.h"

#include "FatalReport.h"
#include "QVBytes.h"

namespace {
// One copy for all integers: the value being read byte by byte.
int byteSnapshot = 0;
}  // namespace

QVInteger::QVInteger(int value, const std::string& name, int flags, unsigned size, int min, int max)
    : QVLeaf(name, flags), value_(value), minVal_(min), maxVal_(max), size_(size) {
  ASSERT_MSG(minVal_ <= maxVal_, "Attempt to construct QVInteger with a minValue > maxValue");
}

QVInteger::~QVInteger() { ASSERT(minVal_ <= maxVal_); }

QVError QVInteger::get(int& value) {
  ASSERT(minVal_ <= maxVal_);
  value = value_;
  return QV_OK;
}

// n and offset come from bus frames: a read of anything but one byte inside
// the value delivers nothing.
unsigned QVInteger::get(char* p, unsigned n, unsigned offset) {
  ASSERT_VALID_PTR(p);
  if (n != 1 || offset >= size()) return 0;
  if (offset == 0) byteSnapshot = value_;
  p[0] = qvbytes::littleEndianByte(static_cast<unsigned>(byteSnapshot), offset);
  return 1;
}

int QVInteger::set(int value, bool check) {
  ASSERT(minVal_ <= maxVal_);
  if (check && checkSet(value) != QV_OK) return QV_REJECTED;
  if (value == value_) return QV_UNCHANGED;
  value_ = value;
  ASSERT(minVal_ <= maxVal_);
  return QV_CHANGED;
}

// n and offset come from bus frames: a write at an offset or of more than
// four bytes is rejected.
int QVInteger::set(unsigned char* p, unsigned n, unsigned offset) {
  if (offset != 0 || n > sizeof(unsigned)) return QV_REJECTED;
  if (n) ASSERT_VALID_PTR(p);
  value_ = static_cast<int>(qvbytes::littleEndianValue(p, n));
  return QV_CHANGED;
}

void QVInteger::touch() {}

int QVInteger::adjust(int delta, bool check) {
  ASSERT(minVal_ <= maxVal_);
  int current = 0;
  QVError error = get(current);
  if (error != 0) return error;
  return set(clampedSum(current, delta, minVal_, maxVal_), check);
}

QVError QVInteger::checkSet(int value) {
  ASSERT(minVal_ <= maxVal_);
  if (isReadOnly()) return QV_REJECTED;
  if (value < minVal_ || value > maxVal_) return QV_REJECTED;
  return QV_OK;
}

unsigned QVInteger::size() const { return size_; }

QVType QVInteger::type() const { return QVTypeInteger; }

std::ostream& QVInteger::print(std::ostream& os) const {
  return os << "= " << value_ << " ( min:" << minVal_ << ", max:" << maxVal_ << " )";
}
