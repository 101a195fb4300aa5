// Directory nodes of the tree. A directory holds dim rows per row of its
// parent and, per row, the number of children present there; the tree keeps
// those counts with adjust(delta, row, false) as it adds and removes
// children. Directories are read-only integers: every checked write is
// refused.
#pragma once

#include <string>
#include <vector>

#include "QVBase.h"

class QVPath;
struct QuilObject;

class QVBranch : public QVBase {
 public:
  QVBranch(const std::string& name, unsigned char dim);

  using QVBase::adjust;
  using QVBase::checkSet;
  using QVBase::err;
  using QVBase::get;
  using QVBase::size;
  using QVBase::subscribe;
  using QVBase::unsubscribe;

  // Sizes the counts to dim x parent.tblSize(); existing rows are kept.
  QVError init(QVBase& parent) override;
  QVError get(int& value) override;
  QVError get(int& value, unsigned index) override;
  // One byte of row 0's count per call, from a snapshot taken at offset 0.
  unsigned get(char* p, unsigned n, unsigned offset) override;
  int adjust(int delta, bool check) override;
  int adjust(int delta, unsigned index, bool check) override;
  QVError checkSet(int value) override;
  // Every row refuses: a client may name any row of a table directory.
  QVError checkSet(int value, unsigned index) override;
  unsigned size() const override;
  unsigned dim() const override;
  bool isIndexed() const override;
  unsigned tblSize() const override;
  bool isDir() const override;
  QVType type() const override;
  QVError err(unsigned index) override;
  // Any row may be observed; the directory itself keeps nothing.
  void subscribe(QVObserver& observer, unsigned index, bool block) override;
  void unsubscribe(QVObserver& observer, unsigned index) override;
  std::ostream& print(std::ostream& os) const override;

 private:
  int dim_;
  std::vector<int> nChildren_;
};

// A directory whose children are addressed by row (an 'i' level in paths).
class QVTblEntry : public QVBranch {
 public:
  QVTblEntry(unsigned char dim, const std::string& name);
};

// The directory that stands for a directory object of the bus engine.
class QVDirectory : public QVBranch {
 public:
  QVDirectory();
  // Stands for a directory or array record of the engine at path; it calls
  // no engine entry, so neither is kept.
  QVDirectory(const QuilObject* object, const QVPath& path);
};
