// A text with an inclusive length range.
#pragma once

#include <string>

#include "QVLeaf.h"

class QVString : public QVLeaf {
 public:
  QVString(const std::string& value, const std::string& name, int flags, unsigned minLen,
           unsigned maxLen);
  ~QVString() override;

  using QVBase::checkSet;
  using QVBase::get;
  using QVBase::set;
  using QVBase::size;
  using QVBase::touch;

  QVError get(std::string& value) override;
  // An integer read of a text is a programming error.
  QVError get(int& value) override;
  // A chunk of the text from a snapshot taken at offset 0; past the end a
  // single zero byte, so a reader gets the terminator as the last chunk.
  unsigned get(char* p, unsigned n, unsigned offset) override;
  int set(const std::string& value, bool check) override;
  // Raw store of the bytes up to the first zero byte; no checks.
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  void touch() override;
  QVError checkSet(const std::string& value) override;
  // The length plus the terminating zero.
  unsigned size() const override;
  unsigned maxSize() const override;
  QVType type() const override;
  std::ostream& print(std::ostream& os) const override;

 protected:
  std::string value_;
  unsigned minLen_;
  unsigned maxLen_;
};
