#include "NVTreeOArchive.h"

#include <charconv>

#include <boost/archive/basic_archive.hpp>

namespace {
const char* const kExportedNames[NVTreeOArchive::kClassCount] = {
    "NVIntegerFfs", "NVStringFfs", "NVIntegerTblColumnFfs", "NVStringTblColumnFfs"};
// Only the table classes travel by name; the two others are registered.
bool registered(NVTreeOArchive::Class valueClass) {
  return valueClass == NVTreeOArchive::kInteger || valueClass == NVTreeOArchive::kString;
}
}  // namespace

NVTreeOArchive::NVTreeOArchive() {
  out_.reserve(64 * 1024);
  string(boost::archive::BOOST_ARCHIVE_SIGNATURE());
  unsignedNumber(static_cast<unsigned>(boost::archive::BOOST_ARCHIVE_VERSION()));
  numbered(values_[kInteger]);
  numbered(values_[kString]);
}

void NVTreeOArchive::token() {
  if (delimiter_ == kLineEnd) {
    out_ += '\n';
  } else if (delimiter_ == kSpace) {
    out_ += ' ';
  }
  delimiter_ = kSpace;
}

void NVTreeOArchive::number(long long value) {
  token();
  char digits[24];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, end.ptr);
}

void NVTreeOArchive::unsignedNumber(std::size_t value) {
  token();
  char digits[24];
  std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, end.ptr);
}

// The length, a blank, the characters.
void NVTreeOArchive::string(const std::string& value) {
  unsignedNumber(value.size());
  token();
  out_ += value;
}

NVTreeOArchive::Known& NVTreeOArchive::numbered(Known& known) {
  if (known.number < 0) known.number = nextClassNumber_++;
  return known;
}

void NVTreeOArchive::describeOnce(Known& known, bool tracked) {
  numbered(known);
  if (known.described) return;
  known.described = true;
  number(tracked ? 1 : 0);
  number(0);  // every class is at version 0
}

void NVTreeOArchive::beginMap(std::size_t count) {
  describeOnce(map_, false);
  unsignedNumber(count);
  number(0);  // item version
}

void NVTreeOArchive::beginEntry(const std::string& key, Class valueClass) {
  describeOnce(pair_, false);
  string(key);
  // The pointer: the class number, and at the class's first occurrence its
  // exported name (unless registered), tracking and version.
  Known& known = values_[valueClass];
  const bool isNew = known.number < 0;
  numbered(known);
  number(known.number);
  if (!known.described) {
    if (isNew && !registered(valueClass)) string(kExportedNames[valueClass]);
    known.described = true;
    number(1);  // values are tracked: they are saved through pointers
    number(0);
  }
  // The object number goes on a line of its own.
  delimiter_ = kLineEnd;
  number(nextObjectNumber_++);
  describeOnce(base_, false);
}

void NVTreeOArchive::integer(int value) { number(value); }

void NVTreeOArchive::text(const std::string& value) { string(value); }

// A vector of a primitive type carries no class information.
void NVTreeOArchive::integers(const std::vector<int>& values) {
  numbered(intVector_);
  unsignedNumber(values.size());
  number(0);
  for (int value : values) number(value);
}

void NVTreeOArchive::texts(const std::vector<std::string>& values) {
  describeOnce(stringVector_, false);
  unsignedNumber(values.size());
  number(0);
  for (const std::string& value : values) string(value);
}

const std::string& NVTreeOArchive::finish() {
  out_ += '\n';
  return out_;
}
