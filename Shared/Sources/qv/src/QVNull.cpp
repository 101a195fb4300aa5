/*
 * Turns an operation on a path that names nothing into a line on standard error and a fixed
 * answer. Reads report not available or deliver 0 bytes, typed sets and adjusts are rejected, and
 * the size and the Quil queries answer 0. No call changes any state, so one object can serve
 * repeatedly, as the shared time-out variable of QVObservable does.
 */
#include "QVNull.h"

#include <iostream>

namespace {
void logMissing(const char* caller) {
  std::cerr << "An QV at this QVPath does not exist. Caller: " << caller << std::endl;
}
}  // namespace

// name() is overridden to return nullName_, a member because a reference is handed out; the name
// given to QVBase does not show there.
QVNull::QVNull() : QVBase("QVBase"), nullName_("QVNull") {}

QVError QVNull::init(QVBase&) {
  logMissing("init()");
  return QV_NOT_AVAILABLE;
}

QVError QVNull::get(std::string&) {
  logMissing("get(std::string&)");
  return QV_NOT_AVAILABLE;
}

QVError QVNull::get(int&) {
  logMissing("get(int&)");
  return QV_NOT_AVAILABLE;
}

unsigned QVNull::get(char*, unsigned, unsigned) {
  logMissing("get()");
  return 0;
}

int QVNull::set(int, bool) {
  logMissing("set(int val, bool)");
  return QV_REJECTED;
}

int QVNull::set(const std::string&, bool) {
  logMissing("set()");
  return QV_REJECTED;
}

// 0 here means only that nothing was refused: there is nothing to change.
int QVNull::set(unsigned char*, unsigned, unsigned) {
  logMissing("set(unsigned char *p, unsigned n, unsigned offset=0)");
  return QV_CHANGED;
}

void QVNull::touch() { logMissing("touch()"); }

int QVNull::adjust(int, bool) {
  logMissing("adjust()");
  return QV_REJECTED;
}

unsigned QVNull::size() const {
  logMissing("size()");
  return 0;
}

bool QVNull::isDir() const {
  logMissing("isDir()");
  return false;
}

// Silent, unlike unsubscribe.
void QVNull::subscribe(QVObserver&, bool) {}

void QVNull::unsubscribe(QVObserver&) { logMissing("unsubscribe()"); }

// Being nonzero, this makes QVOInteger and QVOString return before they call get, so a time-out
// passes no value on and logs no missing path.
QVError QVNull::err() { return -1; }

QVError QVNull::err(unsigned) { return -1; }

void QVNull::Init(QuilHandler*) { logMissing("Init()"); }

int QVNull::GetNameStringId(QuilHandler*, int) {
  logMissing("GetNameStringId()");
  return 0;
}

int QVNull::GetMinValue(QuilHandler*) {
  logMissing("GetMinValue()");
  return 0;
}

int QVNull::GetMaxValue(QuilHandler*) {
  logMissing("GetMaxValue()");
  return 0;
}

int QVNull::GetRenderType(QuilHandler*) {
  logMissing("GetRenderType()");
  return 0;
}

int QVNull::GetDisplayValue(QuilHandler*, int) {
  logMissing("GetDisplayValue()");
  return 0;
}

const std::string& QVNull::name() const { return nullName_; }

std::ostream& QVNull::print(std::ostream& os) const { return os << " QVNull, no data"; }
