/*
 * Keeps stored values in memory, single or one per row, and writes each as an entry of the NV tree
 * file. Indexed calls on a single value go through the base class to its plain form, so a class
 * overrides just the forms it supports. While a load scope is open, the base constructor and
 * destructor keep its list current through one shared pointer. Loading goes through the serialize
 * functions in the header, whose item order writeTo must match.
 */
#include "NVBaseFfs.h"

#include <algorithm>
#include <stdexcept>

#include <boost/archive/text_oarchive.hpp>

#include "FatalReport.h"
#include "NVTreeIArchive.h"

namespace {
// Null except while a load scope exists.
NVLoadScope* openScope = nullptr;
}  // namespace

NVLoadScope::NVLoadScope() {
  ASSERT(openScope == nullptr);
  openScope = this;
}

NVLoadScope::~NVLoadScope() { openScope = nullptr; }

NVBaseFfs::NVBaseFfs() {
  // The derived part is not built yet, so the value is listed by address and must not be used
  // here.
  if (openScope) openScope->created_.push_back(this);
}

NVBaseFfs::~NVBaseFfs() {
  // A value deleted while the scope is open leaves the list, so created() keeps no dangling
  // pointer. Code deleting listed values therefore changes the list it is walking.
  if (openScope) {
    std::vector<NVBaseFfs*>& created = openScope->created_;
    created.erase(std::remove(created.begin(), created.end(), this), created.end());
  }
}

int NVBaseFfs::get(int&) { return -1; }

int NVBaseFfs::get(int& out, unsigned index) {
  ASSERT(index==0);
  // This virtual call reaches the derived plain form: NVIntegerFfs answers row 0 with n_.
  return get(out);
}

int NVBaseFfs::get(std::string&) { return -1; }

int NVBaseFfs::get(std::string& out, unsigned index) {
  ASSERT(index==0);
  return get(out);
}

unsigned NVBaseFfs::get(char*, unsigned, unsigned) { return 0; }

unsigned NVBaseFfs::get(char* p, unsigned n, unsigned index, unsigned offset) {
  ASSERT(index==0);
  return get(p, n, offset);
}

int NVBaseFfs::set(int) { return -1; }

int NVBaseFfs::set(int value, unsigned index) {
  ASSERT(index==0);
  return set(value);
}

int NVBaseFfs::set(const std::string&) { return -1; }

int NVBaseFfs::set(const std::string& value, unsigned index) {
  ASSERT(index==0);
  return set(value);
}

int NVBaseFfs::set(const unsigned char*, unsigned, unsigned) { return -1; }

int NVBaseFfs::set(const unsigned char* p, unsigned n, unsigned index, unsigned offset) {
  ASSERT(index==0);
  return set(p, n, offset);
}

// Neither integer (0) nor string (1), so storedValueFits refuses a class that keeps this default.
int NVBaseFfs::type() const { return 3; }

unsigned NVBaseFfs::size(unsigned) const { return size(); }

NVIntegerFfs::NVIntegerFfs() : n_(0) {}

NVIntegerFfs::NVIntegerFfs(int n) : n_(n) {}

int NVIntegerFfs::get(int& out) {
  out = n_;
  return 0;
}

int NVIntegerFfs::set(int value) {
  n_ = value;
  return 0;
}

int NVIntegerFfs::type() const { return 0; }

unsigned NVIntegerFfs::size() const { return sizeof(int); }

unsigned NVIntegerFfs::tblSize() const { return 1; }

NVStringFfs::NVStringFfs() {}

int NVStringFfs::get(std::string& out) {
  out = s_;
  return 0;
}

int NVStringFfs::set(const std::string& value) {
  s_ = value;
  return 0;
}

int NVStringFfs::type() const { return 1; }

unsigned NVStringFfs::size() const { return static_cast<unsigned>(s_.length()); }

unsigned NVStringFfs::tblSize() const { return 1; }

NVIntegerTblColumnFfs::NVIntegerTblColumnFfs() : tblSize_(0) {}

// The test precedes the cast, which would turn -1 into a huge row count.
NVIntegerTblColumnFfs::NVIntegerTblColumnFfs(int tblSize)
    : val_(tblSize > 0 ? static_cast<std::size_t>(tblSize) : 0u, 0), tblSize_(tblSize) {}

int NVIntegerTblColumnFfs::get(int& out, unsigned index) {
  if (index >= val_.size()) return -1;
  out = val_[index];
  return 0;
}

int NVIntegerTblColumnFfs::set(int value, unsigned index) {
  if (index >= val_.size()) return -1;
  val_[index] = value;
  return 0;
}

int NVIntegerTblColumnFfs::type() const { return 0; }

unsigned NVIntegerTblColumnFfs::size() const { return sizeof(int); }

unsigned NVIntegerTblColumnFfs::tblSize() const { return static_cast<unsigned>(tblSize_); }

NVStringTblColumnFfs::NVStringTblColumnFfs() : tblSize_(0), size_(0) {}

NVStringTblColumnFfs::NVStringTblColumnFfs(int tblSize, int size)
    : s_(tblSize > 0 ? static_cast<std::size_t>(tblSize) : 0u), tblSize_(tblSize), size_(size) {}

int NVStringTblColumnFfs::get(std::string& out, unsigned index) {
  if (index >= s_.size()) return -1;
  out = s_[index];
  return 0;
}

int NVStringTblColumnFfs::set(const std::string& value, unsigned index) {
  if (index >= s_.size()) return -1;
  s_[index] = value;
  return 0;
}

int NVStringTblColumnFfs::type() const { return 1; }

// The size given at construction or loaded, not the length of a row's text.
unsigned NVStringTblColumnFfs::size() const { return static_cast<unsigned>(size_); }

unsigned NVStringTblColumnFfs::tblSize() const { return static_cast<unsigned>(tblSize_); }

void checkLoaded(std::size_t rows, int tblSize) {
  // The sign is tested first because the cast would make a negative count large and positive. A
  // claim of 4 with 3 rows throws out of serialize and so ends a load.
  if (tblSize < 0 || rows != static_cast<std::size_t>(tblSize)) {
    throw std::runtime_error("table size " + std::to_string(tblSize) + " with " +
                             std::to_string(rows) + " rows");
  }
}

// The loader creates the table classes from these names.
BOOST_CLASS_EXPORT_IMPLEMENT(NVIntegerFfs)
BOOST_CLASS_EXPORT_IMPLEMENT(NVStringFfs)
BOOST_CLASS_EXPORT_IMPLEMENT(NVIntegerTblColumnFfs)
BOOST_CLASS_EXPORT_IMPLEMENT(NVStringTblColumnFfs)

void NVIntegerFfs::writeTo(NVTreeOArchive& archive, const std::string& key) const {
  archive.beginEntry(key, NVTreeOArchive::kInteger);
  archive.integer(n_);
}

void NVStringFfs::writeTo(NVTreeOArchive& archive, const std::string& key) const {
  archive.beginEntry(key, NVTreeOArchive::kString);
  archive.text(s_);
}

void NVIntegerTblColumnFfs::writeTo(NVTreeOArchive& archive, const std::string& key) const {
  archive.beginEntry(key, NVTreeOArchive::kIntegerTable);
  // The rows precede the count because serialize reads val_ and then tblSize_.
  archive.integers(val_);
  archive.integer(tblSize_);
}

void NVStringTblColumnFfs::writeTo(NVTreeOArchive& archive, const std::string& key) const {
  archive.beginEntry(key, NVTreeOArchive::kStringTable);
  // Same order as serialize: s_, tblSize_, size_.
  archive.texts(s_);
  archive.integer(tblSize_);
  archive.integer(size_);
}
