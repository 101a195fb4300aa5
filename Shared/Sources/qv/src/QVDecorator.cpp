/*
 * Stands in for another variable by passing each operation on to it, so that a derived class needs
 * to override only what it wants to change. The constructor takes the wrapped variable, the
 * destructor deletes it, and the methods between them hand their arguments to pQV and return its
 * result unchanged. Values, observers, limits and error states are therefore those of the wrapped
 * variable. Calls go one way: when the wrapped variable calls its own methods, overrides in a
 * class derived from this one are not reached.
 */
#include "QVDecorator.h"

#include "FatalReport.h"

// Takes ownership of wrapped. The forwarding methods use pQV without a test, so it is checked once
// here. The name given to QVBase is not what callers see, since name() asks the wrapped variable.
QVDecorator::QVDecorator(const QVPath& path, QVBase* wrapped)
    : QVBase("QVBase"), path_(path), pQV(wrapped) {
  ASSERT_VALID_PTR(pQV);
}

// The wrapped variable must come from new and belong to this object alone; wrapping it twice would
// delete it twice.
QVDecorator::~QVDecorator() { delete pQV; }

// The wrapped variable gets the real parent, not this object, so whatever it takes from the parent
// is the same as without a decorator.
QVError QVDecorator::init(QVBase& parent) { return pQV->init(parent); }

// Forms without an index are passed on as such, not turned into index 0, so the wrapped variable
// decides what they mean.
QVError QVDecorator::get(std::string& value) { return pQV->get(value); }

QVError QVDecorator::get(std::string& value, unsigned index) { return pQV->get(value, index); }

QVError QVDecorator::getUnmasked(std::string& value, unsigned index) {
  return pQV->getUnmasked(value, index);
}

std::string QVDecorator::shownValue(const std::string& value) const {
  return pQV->shownValue(value);
}

QVError QVDecorator::get(int& value) { return pQV->get(value); }

QVError QVDecorator::get(int& value, unsigned index) { return pQV->get(value, index); }

unsigned QVDecorator::get(char* p, unsigned n, unsigned offset) { return pQV->get(p, n, offset); }

// With four arguments the index stands before the offset; in the form with three the last argument
// is the offset.
unsigned QVDecorator::get(char* p, unsigned n, unsigned index, unsigned offset) {
  return pQV->get(p, n, index, offset);
}

// The result, like that of the other set and adjust forms, is the wrapped variable's own code.
int QVDecorator::set(int value, bool check) { return pQV->set(value, check); }

int QVDecorator::set(int value, unsigned index, bool check) {
  return pQV->set(value, index, check);
}

int QVDecorator::set(const std::string& value, bool check) { return pQV->set(value, check); }

int QVDecorator::set(const std::string& value, unsigned index, bool check) {
  return pQV->set(value, index, check);
}

int QVDecorator::set(unsigned char* p, unsigned n, unsigned offset) {
  return pQV->set(p, n, offset);
}

int QVDecorator::set(unsigned char* p, unsigned n, unsigned index, unsigned offset) {
  return pQV->set(p, n, index, offset);
}

int QVDecorator::adjust(int delta, bool check) { return pQV->adjust(delta, check); }

int QVDecorator::adjust(int delta, unsigned index, bool check) {
  return pQV->adjust(delta, index, check);
}

void QVDecorator::touch() { pQV->touch(); }

void QVDecorator::touch(unsigned index) { pQV->touch(index); }

void QVDecorator::invalidate() { pQV->invalidate(); }

// Overriding checkSet alone does not restrict set: set goes straight to the wrapped variable,
// which can consult only its own checkSet. A derived class that adds a rule must override the set
// and adjust forms too.
QVError QVDecorator::checkSet(int value) { return pQV->checkSet(value); }

QVError QVDecorator::checkSet(int value, unsigned index) { return pQV->checkSet(value, index); }

QVError QVDecorator::checkSet(const std::string& value) { return pQV->checkSet(value); }

QVError QVDecorator::checkSet(const std::string& value, unsigned index) {
  return pQV->checkSet(value, index);
}

QVError QVDecorator::checkSet(const unsigned char* p, unsigned n, unsigned offset) {
  return pQV->checkSet(p, n, offset);
}

QVError QVDecorator::checkGet() { return pQV->checkGet(); }

// Observers are registered with the wrapped variable, not with this object's base. subscribe and
// unsubscribe must keep going to the same place, or an observer could not be taken off again.
void QVDecorator::subscribe(QVObserver& observer, bool block) { pQV->subscribe(observer, block); }

void QVDecorator::subscribe(QVObserver& observer, unsigned index, bool block) {
  pQV->subscribe(observer, index, block);
}

void QVDecorator::unsubscribe(QVObserver& observer) { pQV->unsubscribe(observer); }

void QVDecorator::unsubscribe(QVObserver& observer, unsigned index) {
  pQV->unsubscribe(observer, index);
}

void QVDecorator::unobserved() { pQV->unobserved(); }

void QVDecorator::unobserved(unsigned index) { pQV->unobserved(index); }

void QVDecorator::observeThrough(QVObservers* observers) { pQV->observeThrough(observers); }

bool QVDecorator::isReadOnly() const { return pQV->isReadOnly(); }

int QVDecorator::attributes() const { return pQV->attributes(); }

unsigned QVDecorator::size() const { return pQV->size(); }

unsigned QVDecorator::size(unsigned index) const { return pQV->size(index); }

unsigned QVDecorator::maxSize() const { return pQV->maxSize(); }

unsigned QVDecorator::dim() const { return pQV->dim(); }

bool QVDecorator::isIndexed() const { return pQV->isIndexed(); }

unsigned QVDecorator::tblSize() const { return pQV->tblSize(); }

// The cursor is passed through untouched, so the engine's queries on it are answered as if the
// wrapped variable had been asked directly.
void QVDecorator::Init(QuilHandler* cursor) { pQV->Init(cursor); }

int QVDecorator::GetNameStringId(QuilHandler* cursor, int value) {
  return pQV->GetNameStringId(cursor, value);
}

int QVDecorator::GetMinValue(QuilHandler* cursor) { return pQV->GetMinValue(cursor); }

int QVDecorator::GetMaxValue(QuilHandler* cursor) { return pQV->GetMaxValue(cursor); }

int QVDecorator::GetRenderType(QuilHandler* cursor) { return pQV->GetRenderType(cursor); }

int QVDecorator::GetDisplayValue(QuilHandler* cursor, int value) {
  return pQV->GetDisplayValue(cursor, value);
}

const std::string& QVDecorator::name() const { return pQV->name(); }

bool QVDecorator::isDir() const { return pQV->isDir(); }

QVType QVDecorator::type() const { return pQV->type(); }

QVError QVDecorator::err() { return pQV->err(); }

QVError QVDecorator::err(unsigned index) { return pQV->err(index); }

void QVDecorator::notifyTimeout(int code) { pQV->notifyTimeout(code); }

void QVDecorator::notifyRemove() { pQV->notifyRemove(); }

// Prints the wrapped variable alone; nothing in the output shows that a decorator is present.
std::ostream& QVDecorator::print(std::ostream& os) const { return pQV->print(os); }
