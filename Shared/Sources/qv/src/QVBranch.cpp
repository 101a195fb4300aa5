#include "QVBranch.h"

#include <climits>
#include <iostream>

#include "FatalReport.h"
#include "QVBytes.h"

namespace {
// One copy for all directories: the count being read byte by byte.
int byteSnapshot = 0;
}  // namespace

QVBranch::QVBranch(const std::string& name, unsigned char dim)
    : QVBase(name), dim_(dim), nChildren_(dim, 0) {}

QVError QVBranch::init(QVBase& parent) {
  nChildren_.resize(static_cast<std::size_t>(dim_) * parent.tblSize(), 0);
  return QV_OK;
}

QVError QVBranch::get(int& value) { return get(value, 0); }

// The tree keeps rows below tblSize(); a row beyond reads as unavailable.
QVError QVBranch::get(int& value, unsigned index) {
  if (index >= nChildren_.size()) return QV_NOT_AVAILABLE;
  value = nChildren_[index];
  return QV_OK;
}

// n and offset come from bus frames: a read of anything but one byte inside
// the count delivers nothing.
unsigned QVBranch::get(char* p, unsigned n, unsigned offset) {
  ASSERT_VALID_PTR(p);
  if (n != 1 || offset >= size()) return 0;
  if (offset == 0) byteSnapshot = nChildren_.empty() ? 0 : nChildren_[0];
  p[0] = qvbytes::littleEndianByte(static_cast<unsigned>(byteSnapshot), offset);
  return 1;
}

int QVBranch::adjust(int delta, bool check) { return adjust(delta, 0, check); }

int QVBranch::adjust(int delta, unsigned index, bool check) {
  int row = static_cast<int>(index);
  if (!(row >= 0)) {
    std::cerr << " (min) 0 = " << 0 << ", (value) "
              << "index = " << row << std::endl;
    AssertFailed("(index) >= (0)", __FILE__, __LINE__);
  }
  if (!(row < static_cast<int>(nChildren_.size()))) {
    std::cerr << " (value) index = " << row
              << ", (max) (int)nChildren_.size() = " << nChildren_.size() << std::endl;
    AssertFailed("(index) < ((int)nChildren_.size())", __FILE__, __LINE__);
  }
  // A count is an int: an adjust from outside (QIO) stops at its ends.
  int count = clampedSum(nChildren_[index], delta, INT_MIN, INT_MAX);
  if (check && checkSet(count) != QV_OK) return QV_REJECTED;
  nChildren_[index] = count;
  return QV_CHANGED;
}

QVError QVBranch::checkSet(int) { return QV_REJECTED; }

QVError QVBranch::checkSet(int, unsigned) { return QV_REJECTED; }

unsigned QVBranch::size() const { return sizeof(int); }

unsigned QVBranch::dim() const { return static_cast<unsigned>(dim_); }

bool QVBranch::isIndexed() const { return true; }

unsigned QVBranch::tblSize() const { return static_cast<unsigned>(nChildren_.size()); }

bool QVBranch::isDir() const { return true; }

QVType QVBranch::type() const { return QVTypeInteger; }

QVError QVBranch::err(unsigned index) { return index < tblSize() ? QV_OK : QV_NOT_AVAILABLE; }

void QVBranch::subscribe(QVObserver&, unsigned, bool) {}

void QVBranch::unsubscribe(QVObserver&, unsigned) {}

std::ostream& QVBranch::print(std::ostream& os) const {
  os << "dim_=" << dim() << " tblSize=" << tblSize() << " ";
  for (int count : nChildren_) os << count << " ";
  return os << "children";
}

QVTblEntry::QVTblEntry(unsigned char dim, const std::string& name) : QVBranch(name, dim) {}

QVDirectory::QVDirectory() : QVBranch("Directory", 1) {}

QVDirectory::QVDirectory(const QuilObject*, const QVPath&) : QVBranch("Directory", 1) {}
