// The decorator that keeps the observers of a variable, one list per row,
// and tells them of every accepted change (result 0), every touch, every bus
// time-out and the variable's removal, and it is who a variable whose value
// comes in its own time tells them through (QVObservers). Notifications are
// synchronous and walk a copy of the row's list, so observers may subscribe
// and unsubscribe from inside notify.
#pragma once

#include <vector>

#include "QVDecorator.h"

class QVObservable : public QVDecorator, public QVObservers {
 public:
  explicit QVObservable(QVBase* variable);
  ~QVObservable() override;

  // What an observer of a row is given: reads of the typed value answer for
  // that row; everything else is the decorated variable's (row 0). It never
  // deletes the variable it decorates.
  class QVIndexedNotifier : public QVDecorator {
   public:
    QVIndexedNotifier(QVBase* variable, unsigned index);
    ~QVIndexedNotifier() override;

    using QVDecorator::get;
    QVError get(std::string& value) override;
    QVError get(int& value) override;

   private:
    unsigned index_;
  };

  // Forwards, then sizes the lists to the rows the variable has under parent.
  QVError init(QVBase& parent) override;
  int set(int value, bool check) override;
  int set(int value, unsigned index, bool check) override;
  int set(const std::string& value, bool check) override;
  int set(const std::string& value, unsigned index, bool check) override;
  // Notifies the row-0 observers with this decorator itself, no row notifier.
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  int set(unsigned char* p, unsigned n, unsigned index, unsigned offset) override;
  int adjust(int delta, bool check) override;
  int adjust(int delta, unsigned index, bool check) override;
  void touch() override;
  void touch(unsigned index) override;
  void subscribe(QVObserver& observer, bool block) override;
  void subscribe(QVObserver& observer, unsigned index, bool block) override;
  void unsubscribe(QVObserver& observer) override;
  void unsubscribe(QVObserver& observer, unsigned index) override;
  // Tells the row-0 observers, passing a null variable; not forwarded.
  void notifyTimeout(int code) override;
  // Tells every observer of every row; not forwarded.
  void notifyRemove() override;

  // The variable's own telling: the row's observers are notified, or row 0's
  // of a time-out.
  void tellValue(unsigned index) override;
  void tellFailure() override;

 private:
  typedef std::vector<QVObserver*> ObserverList;

  bool isListed(const QVObserver* observer, unsigned index) const;
  // Result 0 is a change: the row's observers hear of it.
  int notifyIfChanged(int result, unsigned index);
  void notify(unsigned index);
  void notifyRow0(QVBase& variable);
  void notifyAll(unsigned index, QVBase& variable);

  std::vector<ObserverList> indexedObserverList_;
};
