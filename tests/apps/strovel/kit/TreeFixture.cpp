/*
 * Fills theQVTree with a small known branch and strovel's descriptors before each test, and takes
 * both out afterwards. Parents are added before their children, and the handlers are installed
 * once the descriptors are in place.
 */
#include "TreeFixture.h"

#include "ControlInterfaces.h"
#include "ExtInterfaceObjects.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVString.h"
#include "QVTree.h"
#include "QVTreePopulate.h"

int TreeFixture::checkGets = 0;

namespace {
class CountedInteger : public QVInteger {
 public:
  CountedInteger() : QVInteger(5, "counted", 0, 2, 0, 1000) {}
  // Counts the call for the tests, which compare checkGets; SetUp sets it back to 0.
  QVError checkGet() override {
    ++TreeFixture::checkGets;
    return 0;
  }
};
}  // namespace

void TreeFixture::SetUp() {
  checkGets = 0;
  theQVTree.add(QVPath("2"), new QVBranch("test", 1), false);
  theQVTree.add(QVPath("2.0"), new QVInteger(7, "plain", 0, 1, 0, 10), false);
  theQVTree.add(QVPath("2.1"), new QVInteger(3, "fixed", QVLeaf::ReadOnly, 1, 0, 10), false);
  theQVTree.add(QVPath("2.2"), new QVBranch("dir", 1), false);
  theQVTree.add(QVPath("2.2.0"), new QVString("hello", "text", 0, 0, 20), false);
  theQVTree.add(QVPath("2.3"), new CountedInteger, false);
  theQVTree.add(QVPath("6"), new QVBranch("ExtInterface", 1), false);
  populateQVTree(theQVTree, &EXTINTERFACE_Root, QVPath("6"));
  STROVEL_InstallTreeHandlers(theQVTree);
}

void TreeFixture::TearDown() {
  theQVTree.remove(QVPath("2"));
  theQVTree.remove(QVPath("6"));
}

void TreeFixture::addBranches(const char* text) {
  QVPath path(text);
  QVPath prefix;
  PATH levels;
  path.getPath(levels);
  for (unsigned i = 0; i + 1 < levels.NumLevels; ++i) {
    prefix.pushLevel(levels.levels[i]);
    if (!theQVTree.exists(prefix)) theQVTree.add(prefix, new QVBranch("branch", 1), false);
  }
}
