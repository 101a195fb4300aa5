#include "QVObservable.h"

#include <algorithm>

#include "FatalReport.h"
#include "QVNull.h"
#include "QVObserver.h"
#include "dbstrm.h"

namespace {
// What observers of a timed-out variable are given: it reports an error, so
// adapters that read values pass nothing on.
QVNull& timeoutVariable() {
  static QVNull nullVariable;
  return nullVariable;
}
}  // namespace

QVObservable::QVIndexedNotifier::QVIndexedNotifier(QVBase* variable, unsigned index)
    : QVBase("QVBase"), QVDecorator(QVPath(), variable), index_(index) {}

// The decorated variable is not owned.
QVObservable::QVIndexedNotifier::~QVIndexedNotifier() { pQV = nullptr; }

QVError QVObservable::QVIndexedNotifier::get(std::string& value) { return pQV->get(value, index_); }

QVError QVObservable::QVIndexedNotifier::get(int& value) { return pQV->get(value, index_); }

QVObservable::QVObservable(QVBase* variable)
    : QVBase("QVBase"), QVDecorator(QVPath(), variable), indexedObserverList_(1) {
  pQV->observeThrough(this);
}

QVObservable::~QVObservable() { pQV->observeThrough(nullptr); }

QVError QVObservable::init(QVBase& parent) {
  QVError result = pQV->init(parent);
  indexedObserverList_.resize(static_cast<std::size_t>(parent.tblSize()) * dim());
  return result;
}

int QVObservable::set(int value, bool check) { return set(value, 0u, check); }

int QVObservable::set(int value, unsigned index, bool check) {
  return notifyIfChanged(pQV->set(value, index, check), index);
}

int QVObservable::set(const std::string& value, bool check) { return set(value, 0u, check); }

int QVObservable::set(const std::string& value, unsigned index, bool check) {
  return notifyIfChanged(pQV->set(value, index, check), index);
}

int QVObservable::set(unsigned char* p, unsigned n, unsigned offset) {
  int result = pQV->set(p, n, offset);
  if (result == 0) notifyRow0(*this);
  return result;
}

int QVObservable::set(unsigned char* p, unsigned n, unsigned index, unsigned offset) {
  return notifyIfChanged(pQV->set(p, n, index, offset), index);
}

int QVObservable::adjust(int delta, bool check) { return adjust(delta, 0u, check); }

int QVObservable::adjust(int delta, unsigned index, bool check) {
  return notifyIfChanged(pQV->adjust(delta, index, check), index);
}

void QVObservable::touch() { touch(0u); }

// Only a value that can be read now is announced.
void QVObservable::touch(unsigned index) {
  cqv << "QVObservable::touch(" << index << ")" << std::endl;
  pQV->touch(index);
  if (checkGet() == 0) notify(index);
}

void QVObservable::subscribe(QVObserver& observer, bool block) { subscribe(observer, 0u, block); }

void QVObservable::subscribe(QVObserver& observer, unsigned index, bool block) {
  cqv << "QVObservable::subscribe(QVObserver&, block=" << (block ? 1 : 0) << ")" << std::endl;
  ASSERT(index < indexedObserverList_.size());
  const bool known = isListed(&observer, index);
  // Listed before the variable hears of it: a variable may tell the observer
  // at once (a command known to fail), and an observer told so may let go
  // there and then, which must leave nothing of it behind.
  if (!known) indexedObserverList_[index].push_back(&observer);
  // The variable hears of every subscription: a remote variable starts
  // fetching its value here.
  pQV->subscribe(observer, index, block);
  if (known) {
    cqv << "QVObservable: This QV is already subscribed to by \"" << observer << "\"" << std::endl;
    return;
  }
  if (!isListed(&observer, index)) return;
  if (block || pQV->err() != 0 || pQV->checkGet() != 0) return;
  QVIndexedNotifier notifier(this, index);
  observer.notify(notifier);
}

void QVObservable::unsubscribe(QVObserver& observer) { unsubscribe(observer, 0u); }

void QVObservable::unsubscribe(QVObserver& observer, unsigned index) {
  cqv << "QVObservable::unsubscribe()" << std::endl;
  pQV->unsubscribe(observer, index);
  ASSERT(index < indexedObserverList_.size());
  ObserverList& observers = indexedObserverList_[index];
  observers.erase(std::remove(observers.begin(), observers.end(), &observer), observers.end());
  if (observers.empty()) unobserved(index);
}

bool QVObservable::isListed(const QVObserver* observer, unsigned index) const {
  const ObserverList& observers = indexedObserverList_[index];
  return std::find(observers.begin(), observers.end(), observer) != observers.end();
}

void QVObservable::notifyTimeout(int) { notifyRow0(timeoutVariable()); }

void QVObservable::tellValue(unsigned index) { notify(index); }

void QVObservable::tellFailure() { notifyRow0(timeoutVariable()); }

// Observers do not subscribe or unsubscribe from inside notifyRemove, so the
// lists are walked as they are.
void QVObservable::notifyRemove() {
  for (const ObserverList& observers : indexedObserverList_) {
    for (QVObserver* observer : observers) observer->notifyRemove();
  }
}

int QVObservable::notifyIfChanged(int result, unsigned index) {
  if (result == 0) notify(index);
  return result;
}

void QVObservable::notify(unsigned index) {
  ASSERT_MSG(indexedObserverList_.size() > index, "notify called with an invalid Index");
  if (indexedObserverList_[index].empty()) return;
  QVIndexedNotifier notifier(this, index);
  notifyAll(index, notifier);
}

void QVObservable::notifyRow0(QVBase& variable) { notifyAll(0, variable); }

// Walks a copy: an observer that lets go meanwhile (of itself or of another,
// which may then be gone) is not told, one added is told from the next change
// on.
void QVObservable::notifyAll(unsigned index, QVBase& variable) {
  const ObserverList copy(indexedObserverList_[index]);
  if (copy.empty()) return;
  cqv << "QVObservable::notify() - " << copy.size() << " subscriber(s) on " << *this << std::endl;
  for (QVObserver* observer : copy) {
    if (!isListed(observer, index)) continue;
    ASSERT_VALID_PTR(observer);
    observer->notify(variable);
  }
}
