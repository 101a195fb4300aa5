#include "QVLeaf.h"

QVLeaf::QVLeaf(const std::string& name, int flags) : QVBase(name), flags_(flags) {}

bool QVLeaf::isReadOnly() const { return (flags_ & ReadOnly) != 0; }

int QVLeaf::attributes() const { return flags_ & AttributeMask; }

int QVLeaf::clampedSum(int current, int delta, long long minVal, long long maxVal) {
  long long sum = static_cast<long long>(current) + delta;
  if (sum < minVal) return static_cast<int>(minVal);
  if (sum > maxVal) return static_cast<int>(maxVal);
  return static_cast<int>(sum);
}
