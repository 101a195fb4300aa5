// Base of the objects the tree wraps around a registered variable. A
// decorator is itself a variable: it forwards every operation to the
// variable it wraps (which may be the next decorator) and returns its result
// unchanged; derived decorators add behaviour to a few operations. QVBase is
// a virtual base, so a caller holding the QVBase of the outermost decorator
// reaches the whole chain. The wrapped variable is owned.
#pragma once

#include "QVBase.h"
#include "QVPath.h"

class QVDecorator : public virtual QVBase {
 public:
  ~QVDecorator() override;

  QVError init(QVBase& parent) override;
  QVError get(std::string& value) override;
  QVError get(std::string& value, unsigned index) override;
  QVError getUnmasked(std::string& value, unsigned index) override;
  std::string shownValue(const std::string& value) const override;
  QVError get(int& value) override;
  QVError get(int& value, unsigned index) override;
  unsigned get(char* p, unsigned n, unsigned offset) override;
  unsigned get(char* p, unsigned n, unsigned index, unsigned offset) override;
  int set(int value, bool check) override;
  int set(int value, unsigned index, bool check) override;
  int set(const std::string& value, bool check) override;
  int set(const std::string& value, unsigned index, bool check) override;
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  int set(unsigned char* p, unsigned n, unsigned index, unsigned offset) override;
  int adjust(int delta, bool check) override;
  int adjust(int delta, unsigned index, bool check) override;
  void touch() override;
  void touch(unsigned index) override;
  void invalidate() override;
  QVError checkSet(int value) override;
  QVError checkSet(int value, unsigned index) override;
  QVError checkSet(const std::string& value) override;
  QVError checkSet(const std::string& value, unsigned index) override;
  QVError checkSet(const unsigned char* p, unsigned n, unsigned offset) override;
  QVError checkGet() override;
  void subscribe(QVObserver& observer, bool block) override;
  void subscribe(QVObserver& observer, unsigned index, bool block) override;
  void unsubscribe(QVObserver& observer) override;
  void unsubscribe(QVObserver& observer, unsigned index) override;
  void unobserved() override;
  void unobserved(unsigned index) override;
  void observeThrough(QVObservers* observers) override;
  bool isReadOnly() const override;
  int attributes() const override;
  unsigned size() const override;
  unsigned size(unsigned index) const override;
  unsigned maxSize() const override;
  unsigned dim() const override;
  bool isIndexed() const override;
  unsigned tblSize() const override;
  void Init(QuilHandler* cursor) override;
  int GetNameStringId(QuilHandler* cursor, int value) override;
  int GetMinValue(QuilHandler* cursor) override;
  int GetMaxValue(QuilHandler* cursor) override;
  int GetRenderType(QuilHandler* cursor) override;
  int GetDisplayValue(QuilHandler* cursor, int value) override;
  const std::string& name() const override;
  bool isDir() const override;
  QVType type() const override;
  QVError err() override;
  QVError err(unsigned index) override;
  void notifyTimeout(int code) override;
  void notifyRemove() override;
  std::ostream& print(std::ostream& os) const override;

 protected:
  // A null variable stops the program.
  QVDecorator(const QVPath& path, QVBase* pQV);

  QVPath path_;
  QVBase* pQV;
};
