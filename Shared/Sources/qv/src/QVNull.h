// The variable that answers for a path that names nothing: every read or
// write is a logged, harmless answer on standard error; it stores nothing and
// keeps no observer.
#pragma once

#include <string>

#include "QVBase.h"

class QVNull : public QVBase {
 public:
  QVNull();

  using QVBase::adjust;
  using QVBase::get;
  using QVBase::set;
  using QVBase::size;
  using QVBase::subscribe;
  using QVBase::touch;
  using QVBase::unsubscribe;

  QVError init(QVBase& parent) override;
  QVError get(std::string& value) override;
  QVError get(int& value) override;
  unsigned get(char* p, unsigned n, unsigned offset) override;
  int set(int value, bool check) override;
  int set(const std::string& value, bool check) override;
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  void touch() override;
  int adjust(int delta, bool check) override;
  unsigned size() const override;
  bool isDir() const override;
  void subscribe(QVObserver& observer, bool block) override;
  void unsubscribe(QVObserver& observer) override;
  QVError err() override;
  QVError err(unsigned index) override;
  void Init(QuilHandler* cursor) override;
  int GetNameStringId(QuilHandler* cursor, int value) override;
  int GetMinValue(QuilHandler* cursor) override;
  int GetMaxValue(QuilHandler* cursor) override;
  int GetRenderType(QuilHandler* cursor) override;
  int GetDisplayValue(QuilHandler* cursor, int value) override;
  const std::string& name() const override;
  std::ostream& print(std::ostream& os) const override;

 private:
  std::string nullName_;
};
