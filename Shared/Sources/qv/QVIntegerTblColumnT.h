// A table column of integers of type T (unsigned char or int): one value per
// row of the table it is added under. Rows are addressed by index only; the
// plain typed operations stop the program.
#pragma once

#include <string>
#include <vector>

#include "FatalReport.h"
#include "QVBytes.h"
#include "QVLeaf.h"

template <typename T>
class QVIntegerTblColumnT : public QVLeaf {
 public:
  QVIntegerTblColumnT(T defaultValue, const std::string& name, int flags, T min, T max)
      : QVLeaf(name, flags), defaultValue_(defaultValue), minVal_(min), maxVal_(max) {
    ASSERT(minVal_ <= maxVal_);
  }

  using QVBase::adjust;
  using QVBase::checkSet;
  using QVBase::err;
  using QVBase::get;
  using QVBase::set;
  using QVBase::size;
  using QVBase::subscribe;
  using QVBase::touch;
  using QVBase::unsubscribe;

  // Sizes the rows to parent.tblSize(); new rows take the default value.
  QVError init(QVBase& parent) override {
    values_.resize(parent.tblSize(), defaultValue_);
    return QV_OK;
  }

  // The tree keeps rows below tblSize(); a row beyond is refused rather than
  // read or written.
  QVError get(int& value, unsigned index) override {
    ASSERT(minVal_ <= maxVal_);
    if (!hasRow(index)) return QV_NOT_AVAILABLE;
    value = values_[index];
    return QV_OK;
  }

  // n bytes of the row's value, little-endian, from byte offset. n and offset
  // come from bus frames: a read past the value delivers nothing.
  unsigned get(char* p, unsigned n, unsigned index, unsigned offset) override {
    ASSERT(minVal_ <= maxVal_);
    ASSERT_VALID_PTR(p);
    if (!hasRow(index) || offset > sizeof(T) || n > sizeof(T) - offset) return 0;
    unsigned value = static_cast<unsigned>(values_[index]);
    for (unsigned i = 0; i < n; ++i) p[i] = qvbytes::littleEndianByte(value, offset + i);
    return n;
  }

  int set(int value, unsigned index, bool check) override {
    ASSERT(minVal_ <= maxVal_);
    if (!hasRow(index)) return QV_REJECTED;
    if (check && checkSet(value, index) != QV_OK) return QV_REJECTED;
    // Compared before the conversion to T, stored after it.
    if (static_cast<int>(values_[index]) == value) return QV_UNCHANGED;
    values_[index] = static_cast<T>(value);
    ASSERT(minVal_ <= maxVal_);
    return QV_CHANGED;
  }

  // Raw store of up to four little-endian bytes; no range or read-only test.
  // offset and n come from bus frames: a write at an offset or of more than
  // four bytes is rejected.
  int set(unsigned char* p, unsigned n, unsigned index, unsigned offset) override {
    if (!hasRow(index) || offset != 0 || n > sizeof(unsigned)) return QV_REJECTED;
    if (n) ASSERT_VALID_PTR(p);
    values_[index] = static_cast<T>(qvbytes::littleEndianValue(p, n));
    return QV_CHANGED;
  }

  void touch(unsigned) override {}

  int adjust(int delta, unsigned index, bool check) override {
    ASSERT(minVal_ <= maxVal_);
    int current = 0;
    QVError error = get(current, index);
    if (error != QV_OK) return error;
    return set(clampedSum(current, delta, minVal_, maxVal_), index, check);
  }

  // The value is taken as T first (the byte column looks at its low 8 bits).
  QVError checkSet(int value, unsigned) override {
    ASSERT(minVal_ <= maxVal_);
    if (isReadOnly()) return QV_REJECTED;
    T converted = static_cast<T>(value);
    if (converted < minVal_ || converted > maxVal_) return QV_REJECTED;
    return QV_OK;
  }

  unsigned size() const override { return sizeof(T); }
  unsigned size(unsigned) const override { return sizeof(T); }
  unsigned dim() const override { return 1; }
  bool isIndexed() const override { return true; }
  unsigned tblSize() const override { return static_cast<unsigned>(values_.size()); }
  QVType type() const override { return QVTypeInteger; }
  void subscribe(QVObserver&, unsigned, bool) override {}
  void unsubscribe(QVObserver&, unsigned) override {}
  QVError err(unsigned index) override { return hasRow(index) ? QV_OK : QV_NOT_AVAILABLE; }

  std::ostream& print(std::ostream& os) const override {
    os << "Values (" << static_cast<long long>(minVal_) << ".." << static_cast<long long>(maxVal_)
       << "): ";
    for (T value : values_) os << static_cast<long long>(value) << " ";
    return os;
  }

 private:
  bool hasRow(unsigned index) const { return index < values_.size(); }

  std::vector<T> values_;
  T defaultValue_;
  T minVal_;
  T maxVal_;
};
