// The top menu's provider selection as a configuration client writes it over
// the bus or the text-command socket: any text goes into "selectedModes" of a
// tree of its own. Whatever the text, the write is never refused, the
// variable reads back the canonical text of the selection, every selected id
// has a name and none is Party, and the two lists never share an id.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "INVTree.h"
#include "MainMenu.h"
#include "QVBranch.h"
#include "QVTree.h"

namespace {

class NoStore : public INVTree {
 public:
  INVBase* getNV(const QVPath&) override { return nullptr; }
  bool restore() override { return false; }
  void flush() override {}
  void save() override {}
  INVBase* add(const QVPath&, QVBase&) override { return nullptr; }
};

class MenuTree : public QVTree {
 public:
  explicit MenuTree(INVTree* store) : QVTree(QVPath(), true) {
    pNVTree_ = store;
    add(QVPath("6"), new QVBranch("ExtInterface", 1), false);
    add(QVPath("6.3"), new QVBranch("Streamer", 1), false);
  }
};

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once and kept for the process, like the program's tree and table.
  static NoStore store;
  static MenuTree& tree = *new MenuTree(&store);
  static MainMenu* menu = [] {
    auto* made = new MainMenu;
    made->init(tree);
    return made;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int result = tree.set(MainMenu::kSelectedPath, text, true);
  check(result == 0 || result == 1);
  std::string readBack;
  tree.get(MainMenu::kSelectedPath, readBack);
  check(readBack == MainMenu::toString(menu->selectedModes()));
  for (int id : menu->selectedModes()) {
    check(!MainMenu::providerName(id).empty() && id != 13);
    const auto& others = menu->notSelectedModes();
    check(std::find(others.begin(), others.end(), id) == others.end());
  }
  return 0;
}
