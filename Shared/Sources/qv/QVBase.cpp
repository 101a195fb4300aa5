/*
 * Supplies the fallback behaviour that tree variables inherit. Plain reads, writes, touches and
 * adjustments stop the program until a class overrides them, while queries about shape or state,
 * and notifications, have quiet defaults. Most indexed forms accept only row 0 and pass the call
 * on to the virtual plain form, so a scalar that overrides just the plain form is also reached by
 * callers that name a row.
 */
#include "QVBase.h"

#include "FatalReport.h"
#include "dbstrm.h"

QVBase::QVBase(const std::string& name) : name_(name) {}

QVBase::~QVBase() {
  cqv << "QVBase::~QVBase(" << static_cast<const void*>(this) << ")" << std::endl;
}

QVError QVBase::init(QVBase&) { return QV_OK; }

// The expression texts of the row checks are part of the reports; their
// spacing differs from slot to slot and must stay as written.
// clang-format off

QVError QVBase::get(std::string&) { ASSERT(0); }

QVError QVBase::get(std::string& value, unsigned index) {
  ASSERT(index == 0);
  return get(value);
}

// Goes through the virtual get, so a class whose get returns a mask must override this as well, or
// the mask would be handed out as the stored text.
QVError QVBase::getUnmasked(std::string& value, unsigned index) { return get(value, index); }

std::string QVBase::shownValue(const std::string& value) const { return value; }

QVError QVBase::get(int&) { ASSERT(0); }

QVError QVBase::get(int& value, unsigned index) {
  ASSERT(index == 0);
  return get(value);
}

unsigned QVBase::get(char*, unsigned, unsigned) { ASSERT(0); }

// The row comes before the offset here, while the third argument of the shorter form is the
// offset.
unsigned QVBase::get(char* p, unsigned n, unsigned index, unsigned offset) {
  ASSERT(index == 0);
  return get(p, n, offset);
}

int QVBase::set(int, bool) { ASSERT(0); }

// The row counts only when all three arguments are given: set(5, 2) picks the plain form and turns
// 2 into check = true.
int QVBase::set(int value, unsigned index, bool check) {
  ASSERT(index==0);
  return set(value, check);
}

int QVBase::set(const std::string&, bool) { ASSERT(0); }

int QVBase::set(const std::string& value, unsigned index, bool check) {
  ASSERT(index==0);
  return set(value, check);
}

int QVBase::set(unsigned char*, unsigned, unsigned) { ASSERT(0); }

int QVBase::set(unsigned char* p, unsigned n, unsigned index, unsigned offset) {
  ASSERT(index == 0);
  return set(p, n, offset);
}

void QVBase::touch() { ASSERT(0); }

void QVBase::touch(unsigned index) {
  ASSERT(index==0);
  touch();
}

void QVBase::invalidate() {}

int QVBase::adjust(int, bool) { ASSERT(0); }

int QVBase::adjust(int delta, unsigned index, bool check) {
  ASSERT(index==0);
  return adjust(delta, check);
}

QVError QVBase::checkSet(int) { ASSERT(0); }

// A class whose row numbers come from a client has to override this, as QVBranch does, because row
// 1 would stop the program here.
QVError QVBase::checkSet(int value, unsigned index) {
  ASSERT(index==0);
  return checkSet(value);
}

QVError QVBase::checkSet(const std::string&) { ASSERT(0); }

QVError QVBase::checkSet(const std::string& value, unsigned index) {
  ASSERT(index==0);
  return checkSet(value);
}

// Refuses where the other checks stop the program, so a class that accepts raw bytes must override
// it.
QVError QVBase::checkSet(const unsigned char*, unsigned, unsigned) { return QV_REJECTED; }

QVError QVBase::checkGet() { return 0; }

unsigned QVBase::size() const { return 0; }

unsigned QVBase::size(unsigned index) const {
  ASSERT(index==0);
  return size();
}

unsigned QVBase::maxSize() const { return size(); }

unsigned QVBase::dim() const { return 1; }

bool QVBase::isIndexed() const { return false; }

// Neutral as a factor: a QVBranch with dim 4 under a parent that keeps this default holds 4 x 1 =
// 4 rows.
unsigned QVBase::tblSize() const { return 1; }

const std::string& QVBase::name() const { return name_; }

bool QVBase::isDir() const { return false; }

QVType QVBase::type() const { return QVTypeUndefined; }

void QVBase::subscribe(QVObserver&, bool) {}

void QVBase::subscribe(QVObserver& observer, unsigned index, bool block) {
  ASSERT(index == 0);
  subscribe(observer, block);
}

void QVBase::unsubscribe(QVObserver&) {}

void QVBase::unsubscribe(QVObserver& observer, unsigned index) {
  ASSERT(index == 0);
  unsubscribe(observer);
}

QVError QVBase::err() { return 0; }

QVError QVBase::err(unsigned index) {
  ASSERT(index==0);
  return err();
}

void QVBase::notifyTimeout(int) {}

int QVBase::attributes() const { return 0; }

void QVBase::notifyRemove() {}

bool QVBase::isReadOnly() const { return true; }

void QVBase::unobserved() {}

// A hook for the last observer of a row leaving; any row is accepted.
void QVBase::unobserved(unsigned) { unobserved(); }

void QVBase::observeThrough(QVObservers*) {}

void QVBase::Init(QuilHandler*) {}

int QVBase::GetNameStringId(QuilHandler*, int) { return 0; }

int QVBase::GetMinValue(QuilHandler*) { return 0; }

int QVBase::GetMaxValue(QuilHandler*) { return 0; }

int QVBase::GetRenderType(QuilHandler*) { return 0; }

int QVBase::GetDisplayValue(QuilHandler*, int) { return 0; }

std::ostream& QVBase::print(std::ostream& os) const { return os << "QVBase, no data"; }

// A variable named x that overrides neither type nor print gives " U (x) QVBase, no data".
std::ostream& operator<<(std::ostream& os, const QVBase& variable) {
  switch (variable.type()) {
    case QVTypeInteger:
      os << " I";
      break;
    case QVTypeString:
      os << " S";
      break;
    case QVTypeBlob:
      os << " B";
      break;
    default:
      os << " U";
      break;
  }
  os << " (" << variable.name() << ") ";
  return variable.print(os);
}
// clang-format on

int QVBase::clampedSum(int current, int delta, long long minVal, long long maxVal) {
  // With current 2147483647, delta 1 and maxVal 2147483647 the sum is 2147483648, and maxVal is
  // returned.
  long long sum = static_cast<long long>(current) + delta;
  // The narrowing casts keep the value only if both limits fit an int.
  if (sum < minVal) return static_cast<int>(minVal);
  if (sum > maxVal) return static_cast<int>(maxVal);
  return static_cast<int>(sum);
}
