#include "BcDRC.h"

#include <gtest/gtest.h>

#include "BcTestSupport.h"

namespace {
class BcDRCTest : public ::testing::Test {
 protected:
  void SetUp() override { initRegisterTable(); }
};
}  // namespace

TEST_F(BcDRCTest, KeyNamesAndDescriptions) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0x1e, "ESC"},          {0x26, "Scroll UP"},      {0x29, "Enter"},
               {0x9d, "Access Point Mode Start"}, {0xb3, "Play/Pause"}, {0xe2, "AirPlayAvailable"},
               {0xf1, "Mute (toggle)"}, {0x23, "??"},            {0xfa, "??"},
               {0x05, "??"},            {0x7a, "??"}};
  for (const Case& c : cases) {
    EXPECT_EQ(BcDRC::keyName(c.code), c.name) << c.code;
    // A key is valid exactly when it has a name, so the expected validity is taken from the name
    // column.
    EXPECT_EQ(BcDRC::isValidKey(c.code), std::string(c.name) != "??") << c.code;
  }
  int known = 0;
  // Counting over all byte values notices a key added to or lost from the table even when no case
  // above lists it.
  for (int code = 0; code < 256; ++code) known += BcDRC::isValidKey(code);
  EXPECT_EQ(known, 34);

  uint8_t playPause = 0xb3, esc = 0x1e, unknown = 0x05;
  // The text describes the first byte; a length of 0 still gives 0x05.
  EXPECT_EQ(BcDRC::keyDescription(&playPause, 1), "0xB3 - Play/Pause");
  EXPECT_EQ(BcDRC::keyDescription(&esc, 2), "0x1E - ESC");
  EXPECT_EQ(BcDRC::keyDescription(&unknown, 0), "0x05 - ??");
}

// An action with an argument is an opening code, the argument and mostly a closing 0x1e: searching
// "ab" with prefix 0x31 gives 9b 31 7a 61 62 1e, and a prefix of 0 is left out. Scrolling by one
// is a single key, while other counts travel as one byte, so 300 is capped at 0xff. Repeat,
// shuffle and mute take no closing key. An invalid mode gives no keys at all.
TEST_F(BcDRCTest, KeySequences) {
  struct Case {
    const char* what;
    Bytes keys;
    Bytes expected;
  } cases[] = {
      {"jump", BcDRC::jumpKeys('M'), {0x99, 'M', 0x1e}},
      {"search with prefix", BcDRC::searchKeys("ab", 0x31), {0x9b, 0x31, 0x7a, 'a', 'b', 0x1e}},
      {"search without prefix", BcDRC::searchKeys("", 0), {0x9b, 0x7a, 0x1e}},
      {"go to", BcDRC::goToKeys(BC_CBID_PANDORA), {0x9a, 26, 0x1e}},
      {"scroll up 1", BcDRC::scrollUpKeys(1), {0x26}},
      {"scroll up 0", BcDRC::scrollUpKeys(0), {0x21, 0, 0x1e}},
      {"scroll up 7", BcDRC::scrollUpKeys(7), {0x21, 7, 0x1e}},
      {"scroll down 1", BcDRC::scrollDownKeys(1), {0x28}},
      {"scroll down 300", BcDRC::scrollDownKeys(300), {0x22, 0xff, 0x1e}},
      {"repeat off", BcDRC::repeatModeKeys(0), {0xc6, 'N'}},
      {"repeat all", BcDRC::repeatModeKeys(1), {0xc6, 'A'}},
      {"repeat single", BcDRC::repeatModeKeys(2), {0xc6, 'R'}},
      {"repeat toggle", BcDRC::repeatModeKeys(3), {0xc0}},
      {"repeat invalid", BcDRC::repeatModeKeys(4), {}},
      {"shuffle off", BcDRC::shuffleModeKeys(1), {0xc7, '0'}},
      {"shuffle on", BcDRC::shuffleModeKeys(2), {0xc7, '1'}},
      {"shuffle toggle", BcDRC::shuffleModeKeys(3), {0xdc}},
      {"shuffle invalid", BcDRC::shuffleModeKeys(0), {}},
      {"mute on", BcDRC::muteKeys(true), {0xc8, '1'}},
      {"mute off", BcDRC::muteKeys(false), {0xc8, '0'}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.keys, c.expected) << c.what;
}

TEST_F(BcDRCTest, ServiceIdsAndModes) {
  for (int id : {0, 1, 3, 4, 18, 23, 24, 26, 29}) EXPECT_TRUE(BcDRC::isValidCBID(id)) << id;
  for (int id : {2, 5, 254, 255, -1}) EXPECT_FALSE(BcDRC::isValidCBID(id)) << id;
  EXPECT_EQ(BcDRC::cbidText(4), "DLNA");
  EXPECT_EQ(BcDRC::cbidText(29), "PartyMode");
  EXPECT_EQ(BcDRC::cbidText(255), "??");

  EXPECT_TRUE(BcDRC::isValidRepeatMode(0));
  EXPECT_TRUE(BcDRC::isValidRepeatMode(3));
  EXPECT_FALSE(BcDRC::isValidRepeatMode(4));
  EXPECT_FALSE(BcDRC::isValidRepeatMode(-1));
  EXPECT_EQ(BcDRC::repeatModeText(2), "single");
  EXPECT_EQ(BcDRC::repeatModeText(9), "??");
  // Shuffle modes start at 1, whereas 0 is a valid repeat mode.
  EXPECT_FALSE(BcShuffleMode::isValid(0));
  EXPECT_TRUE(BcShuffleMode::isValid(3));
  EXPECT_FALSE(BcShuffleMode::isValid(4));
}

TEST_F(BcDRCTest, ScreenIds) {
  const int valid[] = {77, 78, 79, 80, 81, 82, 83, 89, 92, 93, 99, 102, 122, 124, 125,
                       126, 131, 132, 230, 232, 233, 234, 250, 253, 263, 302, 303, 498, 499};
  int count = 0;
  // An equal count together with the check of each listed id proves that the list is the exact set
  // of valid ids from -1 to 599.
  for (int id = -1; id < 600; ++id) count += BcDRC::isValidScreenId(id);
  EXPECT_EQ(count, static_cast<int>(sizeof valid / sizeof valid[0]));
  for (int id : valid) EXPECT_TRUE(BcDRC::isValidScreenId(id)) << id;
  for (int id : {84, 100, 500}) EXPECT_FALSE(BcDRC::isValidScreenId(id)) << id;
  EXPECT_EQ(BcDRC::screenIdText(93), "");
  EXPECT_EQ(BcDRC::screenIdText(234), "Pandora Not Available in this country");
  EXPECT_EQ(BcDRC::screenIdText(132), "TuneIn Search");
  // A screen id from the module that is not known prints, it does not stop.
  EXPECT_EQ(BcDRC::screenIdText(500), "??");
}

TEST_F(BcDRCTest, PandoraErrorTexts) {
  EXPECT_EQ(BcDRC::pandoraErrorText(1003), "User's account has been suspended or disabled.");
  EXPECT_EQ(BcDRC::pandoraErrorText(12), "Client is restricted because of licensing restricionts.");
  EXPECT_EQ(BcDRC::pandoraErrorText(0), "Internal Server Error.");
  EXPECT_EQ(BcDRC::pandoraErrorText(2), "");
}
