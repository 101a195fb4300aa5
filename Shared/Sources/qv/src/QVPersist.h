// The decorator that keeps a variable's value in the persistence store: at
// insertion it copies the stored value into the variable, and after every
// set or adjust that changed the variable it hands the new value to the
// store. Unchanged (1) and rejected (-1) results store nothing.
#pragma once

#include "INVTree.h"
#include "QVDecorator.h"

class QVPersist : public QVDecorator {
 public:
  // The store must be attached before init.
  QVPersist(const QVPath& path, QVBase* variable, INVTree* store);
  ~QVPersist() override;

  // Forwards, then copies the stored value (if any) into the variable
  // without checks, notifications or saving. A stored value of another kind
  // or another number of rows is ignored with a line on standard error.
  QVError init(QVBase& parent) override;
  int set(int value, bool check) override;
  int set(int value, unsigned index, bool check) override;
  int set(const std::string& value, bool check) override;
  int set(const std::string& value, unsigned index, bool check) override;
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  int set(unsigned char* p, unsigned n, unsigned index, unsigned offset) override;
  int adjust(int delta, bool check) override;
  int adjust(int delta, unsigned index, bool check) override;

 private:
  // Result 0 is a change: it goes to the store, whose result is returned.
  int storeIfChanged(int result, unsigned index);

  INVTree* pNVTree_;
  INVBase* pNV_;
};
