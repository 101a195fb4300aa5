/*
 * Keeps the list of chosen providers and the list of those that could be added, and mirrors both
 * in the variable tree as text. A write to the selection variable is parsed into ids, both lists
 * are rebuilt from them, and the canonical text is stored back. init publishes the variables and
 * then takes the selection from the tree.
 */
#include "MainMenu.h"

#include <algorithm>
#include <climits>

#include "MenuExtension.h"
#include "ProductIdentity.h"
#include "QVBranch.h"
#include "QVLeaf.h"
#include "StrovelCodes.h"

namespace {

struct ProviderRow {
  int id;
  const char* name;
};
// These names are also the stored form of the selection: after a rename, parse drops the old name
// from a persisted text and that provider is lost.
const ProviderRow kProviders[] = {
    {ProviderMode_MediaServer, "Media Server"},
    {ProviderMode_Pandora, "Pandora"},
    {ProviderMode_SiriusXM, "SiriusXM"},
    {ProviderMode_VTuner, "vTuner"},
    {ProviderMode_LastFm, "Last.fm"},
    {ProviderMode_Usb, "USB"},
    {ProviderMode_Rhapsody, "Rhapsody"},
    {ProviderMode_AirPlay, "AirPlay"},
    {ProviderMode_TuneIn, "TuneIn"},
    {ProviderMode_Party, "Party"},
};

// The top menu adds its Party row itself, so the selection never holds it.
const char kUnselectableName[] = "Party";
// Last id that updateNotSelected looks at; a provider with a higher id would be missing from its
// list until this is raised.
constexpr int kHighestProviderId = ProviderMode_LocalService;
constexpr char kSeparator = ':';
constexpr int kSelectedFlags = 4;
constexpr int kNotSelectedFlags = QVLeaf::ReadOnly | 4;

// Filters the not-selected list only; parse does not ask it.
bool offeredForSelection(int id) {
  if (id == ProviderMode_Usb) return hasUsb() != 0;
  return id != ProviderMode_AirPlay && id != ProviderMode_LastFm && id != ProviderMode_Rhapsody;
}

}  // namespace

const QVPath MainMenu::kBranchPath("6.3.10");
const QVPath MainMenu::kNotSelectedPath("6.3.10.0");
const QVPath MainMenu::kSelectedPath("6.3.10.1");

MainMenu& MainMenu::instance() {
  static MainMenu* menu = new MainMenu;
  return *menu;
}

void MainMenu::init(QVTree& tree) {
  tree_ = &tree;
  selected_ = {ProviderMode_Pandora, ProviderMode_SiriusXM, ProviderMode_TuneIn,
               ProviderMode_VTuner, ProviderMode_MediaServer};
  if (hasUsb()) selected_.push_back(ProviderMode_Usb);
  updateNotSelected(selected_);
  tree_->add(kBranchPath, new QVBranch("ProviderModeMenu Table", 1), false);
  // Added ahead of the selection variable, whose set writes to this path.
  tree_->add(kNotSelectedPath,
             new QVString(toString(notSelected_), "notSelectedModes", kNotSelectedFlags, 0,
                          kUnlimitedLength),
             false);
  tree_->add(kSelectedPath, new QVMainMenuSelectString(this, toString(selected_)), true);
  std::string stored;
  // Read back because the tree may hold a restored selection instead of the default. The local
  // copy is needed as setSelected consumes its argument.
  tree_->get(kSelectedPath, stored);
  setSelected(stored);
}

void MainMenu::setSelected(std::string& text) {
  selected_ = parse(text);
  updateNotSelected(selected_);
}

void MainMenu::updateNotSelected(const std::vector<int>& selected) {
  notSelected_.clear();
  // The result is ordered by id, not by table row. Ids without a name, such as 1 and 3, are
  // skipped.
  for (int id = 0; id <= kHighestProviderId; ++id) {
    if (!offeredForSelection(id) || providerName(id).empty()) continue;
    if (std::find(selected.begin(), selected.end(), id) == selected.end())
      notSelected_.push_back(id);
  }
}

std::string MainMenu::toString(const std::vector<int>& list) {
  std::string text;
  for (int id : list) {
    const std::string name = providerName(id);
    if (!name.empty()) text += name + kSeparator;
  }
  // A lone ":" reads back as an empty list: parse finds one empty name, gets id 0 for it and drops
  // it.
  return text.empty() ? std::string(1, kSeparator) : text;
}

// "Pandora:Foo:USB" gives the single id 4: Foo is unknown, and "USB" stays in text because no
// colon closes it. A repeated name gives a repeated id.
std::vector<int> MainMenu::parse(std::string& text) {
  // One pass over the text and one erase at the end: erasing each name as it
  // is read would make a long text from a client quadratic.
  std::vector<int> ids;
  size_t start = 0;
  size_t colon;
  while ((colon = text.find(kSeparator, start)) != std::string::npos) {
    const int id = providerId(text.substr(start, colon - start));
    start = colon + 1;
    if (id != 0) ids.push_back(id);
  }
  text.erase(0, start);
  return ids;
}

std::string MainMenu::providerName(int id) {
  for (const ProviderRow& row : kProviders) {
    if (row.id == id) return row.name;
  }
  return std::string();
}

int MainMenu::providerId(const std::string& name) {
  if (name == kUnselectableName) return 0;
  for (const ProviderRow& row : kProviders) {
    if (name == row.name) return row.id;
  }
  return 0;
}

MainMenu::QVMainMenuSelectString::QVMainMenuSelectString(MainMenu* menu, const std::string& value)
    : QVString(value, "selectedModes", kSelectedFlags, 0, kUnlimitedLength), menu_(menu) {}

int MainMenu::QVMainMenuSelectString::set(const std::string& value, bool) {
  // Compared before the calls below replace the stored text.
  const bool unchanged = value == value_;
  std::string consumed = value;
  menu_->setSelected(consumed);
  // The qualified call reaches the base class; a plain set would enter this override again without
  // end.
  QVString::set(toString(menu_->selectedModes()), true);
  menu_->tree_->set(kNotSelectedPath, toString(menu_->notSelectedModes()), false);
  return unchanged ? QV_UNCHANGED : QV_CHANGED;
}
