// A table column of texts: one value per row of the table it is added under.
// Rows are addressed by index only; the plain typed operations stop the
// program.
#pragma once

#include <string>
#include <vector>

#include "QVLeaf.h"

class QVStringTblCol : public QVLeaf {
 public:
  QVStringTblCol(const std::string& defaultValue, const std::string& name, int flags,
                 unsigned minLen, unsigned maxLen);

  using QVBase::checkSet;
  using QVBase::err;
  using QVBase::get;
  using QVBase::set;
  using QVBase::size;
  using QVBase::subscribe;
  using QVBase::touch;
  using QVBase::unsubscribe;

  // Sizes the rows to parent.tblSize(); new rows take the default value.
  QVError init(QVBase& parent) override;
  QVError get(std::string& value, unsigned index) override;
  QVError get(int& value, unsigned index) override;
  // A chunk of the row's text; past the end a single zero byte.
  unsigned get(char* p, unsigned n, unsigned index, unsigned offset) override;
  int set(const std::string& value, unsigned index, bool check) override;
  // Raw store of the bytes up to the first zero byte; no checks.
  int set(unsigned char* p, unsigned n, unsigned index, unsigned offset) override;
  void touch(unsigned index) override;
  QVError checkSet(const std::string& value, unsigned index) override;
  unsigned size(unsigned index) const override;
  unsigned maxSize() const override;
  unsigned dim() const override;
  bool isIndexed() const override;
  unsigned tblSize() const override;
  QVType type() const override;
  void subscribe(QVObserver& observer, unsigned index, bool block) override;
  void unsubscribe(QVObserver& observer, unsigned index) override;
  QVError err(unsigned index) override;
  std::ostream& print(std::ostream& os) const override;

  virtual unsigned maxLength() const;

 private:
  bool hasRow(unsigned index) const { return index < values_.size(); }

  std::string defaultValue_;
  std::vector<std::string> values_;
  unsigned minLen_;
  unsigned maxLen_;
};
