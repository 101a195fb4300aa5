// A text that readers never see: bus devices, text clients and dumps get a
// mask ("........" while a value is set, empty otherwise), writes are taken
// as for any string, and the program's own code and the persistence store
// read the real value with getUnmasked. Traces of a write show the written
// text through shownValue, so they show the same mask.
#pragma once

#include <string>

#include "QVString.h"
#include "SecretMask.h"

class QVSecretString : public QVString {
 public:
  static constexpr const char* kMask = SecretMask::kMask;

  QVSecretString(const std::string& value, const std::string& name, int flags, unsigned minLen,
                 unsigned maxLen);
  ~QVSecretString() override;
  using QVString::get;
  QVError get(std::string& value) override;
  // The mask's bytes.
  unsigned get(char* p, unsigned n, unsigned offset) override;
  QVError getUnmasked(std::string& value, unsigned index) override;
  // The mask of value: what a read would show once it is stored.
  std::string shownValue(const std::string& value) const override;
  // The mask's length plus the terminating zero: the length of the secret
  // is not shown either.
  unsigned size() const override;
  std::ostream& print(std::ostream& os) const override;

 private:
  std::string shown() const;
};
