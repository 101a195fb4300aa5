// The provider table: the text form, parsing, the not-selected list and the
// persisted selection variable under 6.3.10.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "INVTree.h"
#include "MainMenu.h"
#include "NVBaseFfs.h"
#include "QVBranch.h"
#include "QVTree.h"

namespace {

// Holds one saved selection, when a test gives one.
class SavedSelection : public INVTree {
 public:
  // Answers for the selection's path alone, and with null until keep() has been called, which is
  // how a test gets the default selection. The caller gets a plain pointer; the store stays the
  // owner.
  INVBase* getNV(const QVPath& path) override {
    return path.str() == MainMenu::kSelectedPath.str() && saved ? saved.get() : nullptr;
  }
  bool restore() override { return false; }
  void flush() override {}
  void save() override {}
  INVBase* add(const QVPath&, QVBase&) override { return nullptr; }

  // Call it before MainMenu::init, which applies the saved text. A second call destroys the
  // earlier value, so a pointer handed out by getNV must not be in use by then.
  void keep(const std::string& text) {
    saved.reset(new NVStringFfs);
    saved->set(text);
  }
  std::unique_ptr<NVStringFfs> saved;
};

// A tree of its own with the store attached and the schema's 6.3.
class MenuTree : public QVTree {
 public:
  // The store is set before any branch is added. Branch 6 goes in ahead of 6.3, its child, and
  // MainMenu::init later publishes its variables below 6.3.
  explicit MenuTree(INVTree* store) : QVTree(QVPath(), true) {
    pNVTree_ = store;
    add(QVPath("6"), new QVBranch("ExtInterface", 1), false);
    add(QVPath("6.3"), new QVBranch("Streamer", 1), false);
  }
  ~MenuTree() override { remove(QVPath("6")); }
};

}  // namespace

class MainMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { menu.init(tree); }

  std::string read(const QVPath& path) {
    std::string text;
    tree.get(path, text);
    return text;
  }
  // Gives back the tree's own result: 0 when the text was taken as a change, 1 when it equals the
  // stored one.
  int write(const std::string& text) { return tree.set(MainMenu::kSelectedPath, text, true); }

  // The order of these three matters: the tree keeps a pointer to the store, and the menu is
  // initialised with the tree. Destruction runs backwards, so each goes before what it uses.
  SavedSelection store;
  MenuTree tree{&store};
  MainMenu menu;
};

TEST_F(MainMenuTest, DefaultsArePublished) {
  EXPECT_EQ(menu.selectedModes(), (std::vector<int>{4, 5, 12, 6, 2}));
  EXPECT_EQ(read(MainMenu::kSelectedPath), "Pandora:SiriusXM:TuneIn:vTuner:Media Server:");
  EXPECT_EQ(read(MainMenu::kNotSelectedPath), "Party:");
  // The not-selected list is read-only for clients.
  EXPECT_NE(theQVTree.set(MainMenu::kNotSelectedPath, std::string("x:"), true), 0);
}

// Each write replaces the whole selection, so the rows don't depend on each other. The
// not-selected text keeps its own fixed order whatever order was written, and Party stays in it
// because it can't be selected. AirPlay, Last.fm, Rhapsody and USB can be selected but are not
// listed there when they are absent.
TEST_F(MainMenuTest, WritingTheSelectionRebuildsBothLists) {
  struct Row {
    std::string written;
    std::vector<int> selected;
    std::string readBack;
    std::string notSelected;
  };
  // In the second row "Nonsense" is dropped as unknown and "Pandora" because no ":" closes it,
  // which leaves {12} and the text "TuneIn:". An empty list reads back as ":", and a name written
  // twice is kept twice.
  const std::vector<Row> rows = {
      {"TuneIn:Pandora:", {12, 4}, "TuneIn:Pandora:", "Media Server:SiriusXM:vTuner:Party:"},
      {"TuneIn:Nonsense:Pandora", {12}, "TuneIn:", "Media Server:Pandora:SiriusXM:vTuner:Party:"},
      {":", {}, ":", "Media Server:Pandora:SiriusXM:vTuner:TuneIn:Party:"},
      {"", {}, ":", "Media Server:Pandora:SiriusXM:vTuner:TuneIn:Party:"},
      {"Pandora:Pandora:",
       {4, 4},
       "Pandora:Pandora:",
       "Media Server:SiriusXM:vTuner:TuneIn:Party:"},
      {"Party:", {}, ":", "Media Server:Pandora:SiriusXM:vTuner:TuneIn:Party:"},
      {"AirPlay:Last.fm:Rhapsody:USB:",
       {10, 7, 9, 8},
       "AirPlay:Last.fm:Rhapsody:USB:",
       "Media Server:Pandora:SiriusXM:vTuner:TuneIn:Party:"},
  };
  for (const Row& row : rows) {
    write(row.written);
    EXPECT_EQ(menu.selectedModes(), row.selected) << row.written;
    EXPECT_EQ(read(MainMenu::kSelectedPath), row.readBack) << row.written;
    EXPECT_EQ(read(MainMenu::kNotSelectedPath), row.notSelected) << row.written;
  }
}

// After the first write "TuneIn:" is stored. "TuneIn:Party:" gives the same list, {12}, but as a
// text it differs from the stored one, so it still answers 0.
TEST_F(MainMenuTest, AWriteAnswersWhetherTheTextChanged) {
  EXPECT_EQ(write("TuneIn:"), 0);
  EXPECT_EQ(write("TuneIn:"), 1);
  // Compared with the stored canonical text, not with the list it gives.
  EXPECT_EQ(write("TuneIn:Party:"), 0);
}

TEST(MainMenuNamesTest, NamesAndIds) {
  const std::vector<std::pair<int, std::string>> providers = {
      {2, "Media Server"}, {4, "Pandora"},  {5, "SiriusXM"}, {6, "vTuner"},  {7, "Last.fm"},
      {8, "USB"},          {9, "Rhapsody"}, {10, "AirPlay"}, {12, "TuneIn"}, {13, "Party"}};
  // The range takes in ids without a provider, such as 0, 3 and 11, which give an empty name.
  for (int id = -1; id <= 15; ++id) {
    std::string expected;
    for (const auto& provider : providers) {
      if (provider.first == id) expected = provider.second;
    }
    EXPECT_EQ(MainMenu::providerName(id), expected) << id;
    // Party has a name but no way back from it: providerId answers 0, the same as for an unknown
    // name. The comparison is also case-sensitive, as "pandora" shows below.
    if (!expected.empty() && id != 13) {
      EXPECT_EQ(MainMenu::providerId(expected), id);
    }
  }
  EXPECT_EQ(MainMenu::providerId("Party"), 0);
  EXPECT_EQ(MainMenu::providerId(""), 0);
  EXPECT_EQ(MainMenu::providerId("pandora"), 0);
  EXPECT_EQ(MainMenu::toString({}), ":");
  EXPECT_EQ(MainMenu::toString({3, 4, 1}), "Pandora:");
  // parse changes its argument: it takes off each name closed by ":" and leaves the rest, here
  // "Pan", in the string. So the input has to be a variable.
  std::string text = "vTuner";
  EXPECT_TRUE(MainMenu::parse(text).empty());
  text = "TuneIn:Bogus:vTuner:Pan";
  EXPECT_EQ(MainMenu::parse(text), (std::vector<int>{12, 6}));
  EXPECT_EQ(text, "Pan");
  EXPECT_EQ(&MainMenu::instance(), &MainMenu::instance());
}

// A client may write a text of any length; it is read in one pass, so a long
// one takes no longer than reading it.
TEST(MainMenuNamesTest, ALongSelectionTextIsParsedInOnePass) {
  std::string text;
  // This makes 2,800,000 characters with 400,000 closed names, half of them unknown. Cutting each
  // name off the front of the string would move the remainder every time. No time limit is
  // checked; a slow parse shows only as a slow test.
  for (int i = 0; i < 200000; ++i) text += "Pandora:Bogus:";
  text += "tail";
  const std::vector<int> ids = MainMenu::parse(text);
  EXPECT_EQ(ids.size(), 200000u);
  EXPECT_EQ(text, "tail");
}

// Builds its own objects because the selection must be in the store before init runs, and the
// fixture's SetUp has already called init. Bogus and Party drop out of the saved text, and the
// variable then reads back as the cleaned text.
TEST(MainMenuRestoreTest, ASavedSelectionIsAppliedAndCanonicalised) {
  SavedSelection store;
  store.keep("TuneIn:Bogus:Party:vTuner:");
  MenuTree tree(&store);
  MainMenu menu;
  menu.init(tree);
  EXPECT_EQ(menu.selectedModes(), (std::vector<int>{12, 6}));
  std::string text;
  tree.get(MainMenu::kSelectedPath, text);
  EXPECT_EQ(text, "TuneIn:vTuner:");
  tree.get(MainMenu::kNotSelectedPath, text);
  EXPECT_EQ(text, "Media Server:Pandora:SiriusXM:Party:");
}
