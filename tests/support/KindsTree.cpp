/*
 * Hangs variables of different kinds under one root of the shared tree and takes them out again.
 * add puts the root branch in first and the levels below it through addAt, and remove names just
 * the root. paths is a list kept by hand beside add, so a variable added there needs its path
 * entered here too.
 */
#include "KindsTree.h"

#include "QVBlob.h"
#include "QVBranch.h"
#include "QVGpioReg.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVRemote.h"
#include "QVSecretString.h"
#include "QVString.h"
#include "QVStringTblCol.h"
#include "QVSystemCommand.h"
#include "QVTree.h"

namespace kindstree {
// The remote variables in add and the list in paths spell the 7 out, so they have to change
// together with this.
const char* const kRoot = "7";

namespace {
const unsigned char kRemoteDevice[3] = {3, 4, 5};
const int kReadOnly = 1;

// Takes every write and keeps nothing; every read fails, although checkGet
// says the value is at hand: a bus object with a set function and a refused
// read.
class WithoutData : public QVBase {
 public:
  // The overrides below would hide the other overloads of the same names in QVBase; the using
  // lines keep those callable.
  explicit WithoutData(QVType type) : QVBase("without data"), type_(type) {}
  using QVBase::adjust;
  using QVBase::checkSet;
  using QVBase::get;
  using QVBase::set;
  using QVBase::touch;
  QVError get(int&) override { return -1; }
  QVError get(std::string&) override { return -1; }
  // Reports a change although nothing is stored, so a caller sees a successful write that no read
  // can confirm.
  int set(int, bool) override { return QV_CHANGED; }
  int set(const std::string&, bool) override { return QV_CHANGED; }
  int adjust(int, bool) override { return QV_REJECTED; }
  QVError checkSet(int) override { return 0; }
  QVError checkSet(const std::string&) override { return 0; }
  void touch() override {}
  bool isReadOnly() const override { return false; }
  QVType type() const override { return type_; }

 private:
  QVType type_;
};

// The level is relative to the root: "12.i.0" is added as 7.12.i.0.
void addAt(const std::string& level, QVBase* variable) {
  theQVTree.add(QVPath(std::string(kRoot) + "." + level), variable, false);
}
}  // namespace

void add(CSocketManager& commands) {
  theQVTree.add(QVPath(kRoot), new QVBranch("kinds", 1), false);
  addAt("0", new QVInteger(5, "integer", 0, 4, -1000, 1000));
  addAt("1", new QVString("hi", "string", 0, 0, 20));
  addAt("2", new QVBlob("0a0b", "blob", 0, 0, 8));
  addAt("3", new QVInteger(7, "read-only", kReadOnly, 4, 0, 100));
  addAt("4", new QVSecretString("hidden", "secret", 0, 0, 20));
  addAt("5", new QVSystemCommand("printf up", "command", kReadOnly, commands));
  addAt("6", new QVAsyncSystemCommand("true", "starter"));
  addAt("7", new QVGpioReg("/nonexistent/gpio", 1, 1, "gpio", 0));
  addAt("8", new QVRemoteInteger(QVPath("7.8"), QVPath("2.7"), kRemoteDevice, 0, 2, false, 0,
                                 "remote integer", 0, 1000, 1));
  addAt("9", new QVRemoteBlob(QVPath("7.9"), QVPath("1.1"), kRemoteDevice, 8, false, 0,
                              "remote blob", 1));
  addAt("10", new WithoutData(QVTypeInteger));
  addAt("11", new WithoutData(QVTypeString));
  // The table goes in from the top down: the branch, the row level 12.i, then the two columns
  // below it.
  addAt("12", new QVBranch("table", 1));
  addAt("12.i", new QVTblEntry(3, "rows"));
  addAt("12.i.0", new QVIntegerTblColumnT<int>(0, "numbers", 0, 0, 100));
  addAt("12.i.1", new QVStringTblCol("", "names", 0, 0, 8));
}

void remove() { theQVTree.remove(QVPath(kRoot)); }

// The variables; the table by its 'i' levels and by row; then nothing: rows
// beyond the table, past a leaf, past a row, a free level.
const std::vector<std::string>& paths() {
  // 7.0.1 lies below the integer at 7.0 and 7.12.2.0.1 below a table column, while 7.13 is free
  // because add stops at level 12. A new variable at level 13 would turn that last entry into an
  // existing one.
  static const std::vector<std::string> all = {
      "7",        "7.0",      "7.1",      "7.2",      "7.3",      "7.4",   "7.5",        "7.6",
      "7.7",      "7.8",      "7.9",      "7.10",     "7.11",     "7.12",  "7.12.i",     "7.12.2",
      "7.12.i.0", "7.12.2.0", "7.12.i.1", "7.12.3.1", "7.12.4.0", "7.0.1", "7.12.2.0.1", "7.13"};
  return all;
}
}  // namespace kindstree
