// Menu rows: their kind from the screen or the flags, the flag letters, the
// service labels and the comparisons.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "ChildProcess.h"
#include "Locale.h"
#include "MenuItem.h"
#include "MenuTestScreens.h"

namespace {

// Builds menu rows by hand and checks what each one makes of its requester, flags, text and the
// current language. The helper gives its rows id 4, so two of them differ just in what a test
// passes or sets afterwards. Kind and label checks are computed from a row at the time of the
// call, while the clear calls edit the flag string in place. The last test covers equality, order,
// the text dump and reset.
MenuItem moduleRow(MenuExtension* requester, const std::string& flags,
                   const std::string& description = "Song") {
  MenuItem row(4, description, requester);
  row.setFlags(flags);
  return row;
}

}  // namespace

class MenuItemTest : public ::testing::Test {
 protected:
  // The rows are not handed this object, yet set() on it changes how they compare, so the language
  // is state shared behind it.
  Locale locale;
  // A module row's requester: kind 0, so the flags decide.
  TestScreen streamer{"Streamer", 0};
};

TEST_F(MenuItemTest, DefaultRowHasNoScreenAndIsAPlainText) {
  const MenuItem row;
  EXPECT_TRUE(row.hasNoScreen());
  EXPECT_EQ(row.mode(), 0);
  EXPECT_EQ(row.type(), MenuItemType_TextString);
  EXPECT_EQ(row.id(), 0u);
  // The call runs in a child process because asking a row without requester for its screen raises
  // an assertion, which must not end the test run.
  ChildResult noScreen = runInChild([row] { row.mx(); });
  // Header and place name the file and line that logs have always shown.
  EXPECT_NE(noScreen.err.find("+- apps/strovel/src/MenuItem.cpp:129: AssertMsg  "
                              "---------------------------+\npMx is NULL!\n(pMx_!=__null)\n"
                              "apps/strovel/src/MenuItem.cpp:129:\n"),
            std::string::npos)
      << noScreen.err;
}

TEST_F(MenuItemTest, KindOfAModuleRowFollowsItsFlagsInOrder) {
  struct Row {
    const char* flags;
    int kind;
  };
  const Row rows[] = {
      {"", MenuItemType_TextString},    {"d", MenuItemType_Menu},
      {"#", MenuItemType_Info},         {"%", MenuItemType_TextEntry},
      {"p", MenuItemType_NowPlaying},   {"pd", MenuItemType_Menu},
      {"p#", MenuItemType_Info},        {"p%", MenuItemType_TextEntry},
      {"+s@", MenuItemType_TextString}, {"dpe", kMenuItemTypeEmptyPreset},
  };
  // Order matters when several letters are present: "pd" is a menu and "p#" an info row, so "p"
  // decides when none of the others does, and "e" beats "d" in "dpe". The letters in "+s@" choose
  // no kind and leave plain text.
  for (const Row& row : rows) {
    EXPECT_EQ(moduleRow(&streamer, row.flags).type(), row.kind) << row.flags;
  }
}

TEST_F(MenuItemTest, AScreenRowTakesTheScreensKindUnlessItIsAnEmptyPreset) {
  TestScreen info("About", MenuItemType_Info, ProviderMode_Pandora);
  EXPECT_EQ(moduleRow(&info, "d").type(), MenuItemType_Info);
  EXPECT_EQ(moduleRow(&info, "d").mode(), ProviderMode_Pandora);
  EXPECT_EQ(moduleRow(&info, "e").type(), kMenuItemTypeEmptyPreset);
}

TEST_F(MenuItemTest, EmptyPresetTextsInEnglishAndTranslated) {
  EXPECT_EQ(moduleRow(&streamer, "d", "Preset NOT stored").type(), kMenuItemTypeEmptyPreset);
  EXPECT_EQ(moduleRow(&streamer, "d", "---- empty ----").type(), kMenuItemTypeEmptyPreset);
  locale.set(Locale::Chinese);
  // Under Chinese the translated text and the English "Preset NOT stored" both count as empty, but
  // "---- empty ----" does not, so its "d" makes it a menu again.
  EXPECT_EQ(moduleRow(&streamer, "d", "预置没有保存").type(), kMenuItemTypeEmptyPreset);
  EXPECT_EQ(moduleRow(&streamer, "d", "Preset NOT stored").type(), kMenuItemTypeEmptyPreset);
  EXPECT_EQ(moduleRow(&streamer, "d", "---- empty ----").type(), MenuItemType_Menu);
}

TEST_F(MenuItemTest, FlagTestsAndClearingTheFirstLetter) {
  MenuItem row = moduleRow(&streamer, "@#%+spd");
  EXPECT_TRUE(row.isChecked() && row.isInfo() && row.isTextEntry() && row.isActive() &&
              row.isSelected() && row.isPlayable() && row.isDirectory());
  EXPECT_FALSE(moduleRow(&streamer, "").isActive());
  // Each clear removes one letter, the first match: "+d+s" loses its leading "+" to give "d+s",
  // then its "s" to give "d+". With no "s" left the call returns false and changes nothing.
  MenuItem twice = moduleRow(&streamer, "+d+s");
  EXPECT_TRUE(twice.clearActive());
  EXPECT_EQ(twice.flags(), "d+s");
  EXPECT_TRUE(twice.clearSelected());
  EXPECT_EQ(twice.flags(), "d+");
  EXPECT_FALSE(twice.clearSelected());
  EXPECT_EQ(twice.flags(), "d+");
}

TEST_F(MenuItemTest, ServiceLabelsCompareWithTheTranslatedName) {
  EXPECT_TRUE(moduleRow(&streamer, "", "Party").isParty());
  EXPECT_TRUE(moduleRow(&streamer, "", "Media Server").isMediaServer());
  EXPECT_TRUE(moduleRow(&streamer, "", "TuneIn").isTuneIn());
  locale.set(Locale::Russian);
  EXPECT_FALSE(moduleRow(&streamer, "", "Party").isParty());
  EXPECT_TRUE(moduleRow(&streamer, "", "Вечеринка").isParty());
  EXPECT_TRUE(moduleRow(&streamer, "", "SiriusXM").isSiriusXM());
}

TEST_F(MenuItemTest, ComparisonsClearAndDump) {
  const MenuItem a = moduleRow(&streamer, "p", "One");
  MenuItem b = moduleRow(&streamer, "p", "Two");
  // Both rows share id, flags and requester, so the description alone makes them differ, and
  // further down the uid alone.
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  b.setDescription("One");
  EXPECT_TRUE(a == b);
  b.setUid("pid");
  EXPECT_TRUE(a != b);
  const MenuItem later(9, "Zero", nullptr);
  EXPECT_TRUE(a < later);
  EXPECT_FALSE(later < a);

  b.setFilter(true);
  // The dump prints the requester's address, so the expected text is built by streaming the same
  // pointer.
  std::ostringstream pointer;
  pointer << static_cast<const void*>(&streamer);
  EXPECT_EQ(b.info(), "pMx_    : " + pointer.str() +
                          "\nid_     : 4\nfilter_ : 1\nflags_  : p\nuid_    : pid\n"
                          "description_ : One\n");
  // clear() keeps the requester and resets the rest that equality looks at: the row then equals a
  // new one with id 0 and no text for the same screen.
  b.clear();
  EXPECT_EQ(b.mx(), &streamer);
  EXPECT_EQ(b, MenuItem(0, "", &streamer));
}
