#include "QVString.h"

#include "FatalReport.h"
#include "QVBytes.h"
#include "dbstrm.h"

namespace {
// One copy for all strings: the text being read chunk by chunk.
std::string& byteSnapshot() {
  static std::string snapshot;
  return snapshot;
}
}  // namespace

QVString::QVString(const std::string& value, const std::string& name, int flags, unsigned minLen,
                   unsigned maxLen)
    : QVLeaf(name, flags), value_(value), minLen_(minLen), maxLen_(maxLen) {}

QVString::~QVString() { cqv << "QVString::~QVString()" << std::endl; }

QVError QVString::get(std::string& value) {
  value = value_;
  return QV_OK;
}

QVError QVString::get(int&) { ASSERT_MSG(0, "Cannot perform integer get on an QVString"); }

// n comes from bus frames: a read of nothing or of more than the text and its
// terminator delivers nothing.
unsigned QVString::get(char* p, unsigned n, unsigned offset) {
  ASSERT_VALID_PTR(p);
  if (n == 0 || n > size()) return 0;
  cqv << "QVString::get(" << static_cast<const void*>(p) << ", " << n << ", " << offset
      << ") : returning string " << value_ << std::endl;
  std::string& snapshot = byteSnapshot();
  if (offset == 0) snapshot = value_;
  if (offset < snapshot.size()) return static_cast<unsigned>(snapshot.copy(p, n, offset));
  p[0] = 0;
  return 1;
}

int QVString::set(const std::string& value, bool check) {
  if (check && checkSet(value) != QV_OK) return QV_REJECTED;
  if (value == value_) return QV_UNCHANGED;
  value_ = value;
  return QV_CHANGED;
}

// offset comes from bus frames: a write at an offset is rejected.
int QVString::set(unsigned char* p, unsigned n, unsigned offset) {
  if (offset != 0) return QV_REJECTED;
  if (n == 0) {
    value_.clear();
    return QV_CHANGED;
  }
  ASSERT_VALID_PTR(p);
  value_ = qvbytes::textUpToZero(p, n);
  return QV_CHANGED;
}

void QVString::touch() {}

QVError QVString::checkSet(const std::string& value) {
  if (isReadOnly()) return QV_REJECTED;
  if (value.size() < minLen_ || value.size() > maxLen_) return QV_REJECTED;
  return QV_OK;
}

unsigned QVString::size() const { return static_cast<unsigned>(value_.size()) + 1; }

unsigned QVString::maxSize() const { return maxLen_; }

QVType QVString::type() const { return QVTypeString; }

std::ostream& QVString::print(std::ostream& os) const { return os << "= \"" << value_ << "\""; }
