// Change callbacks on variables. An observer is never owned by what it
// observes: the subscriber creates it, unsubscribes it before destroying it,
// and destroys it. The variable passed to notify is valid for the call only.
#pragma once

#include <ostream>
#include <string>

class QVBase;

class QVObserver {
 public:
  explicit QVObserver(const std::string& name);
  virtual ~QVObserver();

  // After an accepted change, a touch, a bus time-out and at subscription.
  virtual void notify(QVBase& variable) = 0;
  // The variable is being removed from the tree.
  virtual void notifyRemove();

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

std::ostream& operator<<(std::ostream& os, const QVObserver& observer);

// Reads the integer of the variable it is told about and passes it on.
class QVOInteger : public QVObserver {
 public:
  explicit QVOInteger(const std::string& label);

  // Does nothing when the variable reports an error (a time-out).
  void notify(QVBase& variable) override;
  virtual void notify(int value);

 private:
  std::string label_;
};

// Reads the text of the variable it is told about and passes it on.
class QVOString : public QVObserver {
 public:
  explicit QVOString(const std::string& label);

  // Does nothing when the variable reports an error (a time-out).
  void notify(QVBase& variable) override;
  virtual void notify(std::string value);

 private:
  std::string label_;
};
