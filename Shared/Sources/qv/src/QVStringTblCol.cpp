/*
 * Keeps one text per table row in a vector and answers text and byte access by row index. init has
 * to run first, since until then there are no rows and hasRow refuses every index. Reads and
 * writes test the row before anything else, and checkSet applies only to text writes that ask for
 * it.
 */
#include "QVStringTblCol.h"

#include "FatalReport.h"
#include "QVBytes.h"

QVStringTblCol::QVStringTblCol(const std::string& defaultValue, const std::string& name, int flags,
                               unsigned minLen, unsigned maxLen)
    : QVLeaf(name, flags), defaultValue_(defaultValue), minLen_(minLen), maxLen_(maxLen) {}

QVError QVStringTblCol::init(QVBase& parent) {
  // Only rows that are added take the default; existing ones keep their text if init runs again.
  values_.resize(parent.tblSize(), defaultValue_);
  return QV_OK;
}

// The tree keeps rows below tblSize(); a row beyond is refused rather than
// read or written.
QVError QVStringTblCol::get(std::string& value, unsigned index) {
  if (!hasRow(index)) return QV_NOT_AVAILABLE;
  value = values_[index];
  return QV_OK;
}

QVError QVStringTblCol::get(int&, unsigned) {
  ASSERT_MSG(0, "Cannot perform integer get on an QVString");
}

// n comes from bus frames: a read of nothing or of more than the row's text
// and its terminator delivers nothing.
unsigned QVStringTblCol::get(char* p, unsigned n, unsigned index, unsigned offset) {
  ASSERT_VALID_PTR(p);
  if (!hasRow(index) || n == 0 || n > size(index)) return 0;
  const std::string& row = values_[index];
  // For the row "abc" size is 4: a read of 4 at offset 0 returns 3 bytes, and the next at offset 3
  // returns the single zero byte.
  if (offset < row.size()) return static_cast<unsigned>(row.copy(p, n, offset));
  p[0] = 0;
  return 1;
}

int QVStringTblCol::set(const std::string& value, unsigned index, bool check) {
  if (!hasRow(index)) return QV_REJECTED;
  // Runs ahead of the comparison, so a read-only column rejects even a text equal to the stored
  // one.
  if (check && checkSet(value, index) != QV_OK) return QV_REJECTED;
  if (values_[index] == value) return QV_UNCHANGED;
  values_[index] = value;
  return QV_CHANGED;
}

// offset comes from bus frames: a write at an offset is rejected.
int QVStringTblCol::set(unsigned char* p, unsigned n, unsigned index, unsigned offset) {
  if (!hasRow(index) || offset != 0) return QV_REJECTED;
  if (n == 0) {
    values_[index].clear();
    return QV_CHANGED;
  }
  ASSERT_VALID_PTR(p);
  values_[index] = qvbytes::textUpToZero(p, n);
  return QV_CHANGED;
}

void QVStringTblCol::touch(unsigned) {}

QVError QVStringTblCol::checkSet(const std::string& value, unsigned) {
  if (isReadOnly()) return QV_REJECTED;
  // The upper limit comes from the virtual maxLength(), so a derived class can supply its own.
  if (value.size() < minLen_ || value.size() > maxLength()) return QV_REJECTED;
  return QV_OK;
}

unsigned QVStringTblCol::size(unsigned index) const {
  // An empty text gives 1 for its terminator, so 0 means that the row does not exist.
  return hasRow(index) ? static_cast<unsigned>(values_[index].size()) + 1 : 0;
}

unsigned QVStringTblCol::maxSize() const { return maxLen_; }

unsigned QVStringTblCol::dim() const { return 1; }

bool QVStringTblCol::isIndexed() const { return true; }

unsigned QVStringTblCol::tblSize() const { return static_cast<unsigned>(values_.size()); }

QVType QVStringTblCol::type() const { return QVTypeString; }

void QVStringTblCol::subscribe(QVObserver&, unsigned, bool) {}

void QVStringTblCol::unsubscribe(QVObserver&, unsigned) {}

QVError QVStringTblCol::err(unsigned index) { return hasRow(index) ? QV_OK : QV_NOT_AVAILABLE; }

std::ostream& QVStringTblCol::print(std::ostream& os) const {
  os << "String Values (Length Range:" << minLen_ << ".." << maxLen_ << "): " << std::endl;
  for (const std::string& value : values_) os << "'" << value << "' ";
  return os;
}

unsigned QVStringTblCol::maxLength() const { return maxLen_; }
