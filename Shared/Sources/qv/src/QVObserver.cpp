/*
 * Turns a change notification into a typed value. The integer and text observers check the
 * variable's error, read it, trace it and hand the result to their own virtual notify overload,
 * which does nothing until a subclass overrides it.
 */
#include "QVObserver.h"

#include "QVBase.h"
#include "dbstrm.h"

QVObserver::QVObserver(const std::string& name) : name_(name) {}

QVObserver::~QVObserver() {}

void QVObserver::notifyRemove() {}

std::ostream& operator<<(std::ostream& os, const QVObserver& observer) {
  return os << "QVObserver:" << observer.name();
}

QVOInteger::QVOInteger(const std::string& label) : QVObserver("default"), label_(label) {}

// A value that cannot be read is not passed on.
void QVOInteger::notify(QVBase& variable) {
  // Tested before get, because the variable passed for a time-out would log the read as a missing
  // path.
  if (variable.err() != 0) return;
  int value = 0;
  if (variable.get(value) != 0) return;
  cqv << label_ << "::notify(" << value << ")" << std::endl;
  notify(value);
}

void QVOInteger::notify(int) {}

QVOString::QVOString(const std::string& label) : QVObserver("default"), label_(label) {}

void QVOString::notify(QVBase& variable) {
  if (variable.err() != 0) return;
  std::string value;
  if (variable.get(value) != 0) return;
  cqv << label_ << "::notify(" << value << ")" << std::endl;
  notify(value);
}

void QVOString::notify(std::string) {}
