// An integer with an inclusive range and the byte size it occupies on the bus.
#pragma once

#include <string>

#include "QVLeaf.h"

class QVInteger : public QVLeaf {
 public:
  // max below min stops the program.
  QVInteger(int value, const std::string& name, int flags, unsigned size, int min, int max);
  ~QVInteger() override;

  using QVBase::adjust;
  using QVBase::checkSet;
  using QVBase::get;
  using QVBase::set;
  using QVBase::size;
  using QVBase::touch;

  QVError get(int& value) override;
  // One byte per call, from a snapshot taken at offset 0: a reader fetches
  // the bytes of one variable from offset 0 upward.
  unsigned get(char* p, unsigned n, unsigned offset) override;
  int set(int value, bool check) override;
  // Raw store of up to four little-endian bytes; no range or read-only test.
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  void touch() override;
  int adjust(int delta, bool check) override;
  QVError checkSet(int value) override;
  unsigned size() const override;
  QVType type() const override;
  std::ostream& print(std::ostream& os) const override;

 protected:
  int value_;
  int minVal_;
  int maxVal_;
  unsigned size_;
};
