// The language, the lookup and the built-in dictionaries, compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DebugStreamCapture.h"
#include "Locale.h"

namespace {

// The keys every dictionary holds, as the device shows the texts in English.
const std::vector<std::string> kKeysInAll = {
    "---- empty ----",
    "All",
    "Authentication (SiriusXM) Bad Session Error. If this persists,Please contact Halvaine "
    "Technical Support.",
    "Authentication (SiriusXM) Invalid Sequence Error. Please contact your Halvaine Installer.",
    "Authentication Failed (SiriusXM). Please contact your Halvaine Installer.",
    "Authentication Required (SiriusXM). Please contact your Halvaine Installer.",
    "Authentication password is incorrect (SiriusXM). Please contact your Halvaine Installer.",
    "Authentication session has expired (SiriusXM). Please contact your Halvaine Installer.",
    "Categories",
    "Channel Lineup Out Of Date (SiriusXM). Please contact your Halvaine Installer.",
    "Checking Credentials",
    "Device Disabled (SiriusXM). Please contact your Halvaine Installer.",
    "Device Temporarily Unavailable (SiriusXM). Please try again later.",
    "Enter your Username",
    "Unable to communicate with Server. Please check network settings and try again.",
    "External Authorization Required (SiriusXM). Please contact your Halvaine Installer.",
    "Firmware Update Required (SiriusXM). Please contact your Halvaine Installer.",
    "Free SiriusXM trial expired. Please contact SiriusXM to subscribe.",
    "General Error (SiriusXM). Please contact your Halvaine Installer.",
    "If you want to logout of SiriusXM, press OK. If not, press the Back/Prev button.",
    "Insufficient Authentication Level Error (SiriusXM). Please contact your Halvaine Installer.",
    "Internet Radio",
    "Invalid Client Certificate (SiriusXM). Please contact your Halvaine Installer.",
    "Invalid Device (SiriusXM). Please contact your Halvaine Installer.",
    "Invalid Device ID (SiriusXM). Please contact your Halvaine Installer.",
    "Loading",
    "Logging out",
    "Login Failed",
    "Logout",
    "Media Server",
    "Media Source is not responding. Please check network settings and try again.",
    "Menu",
    "MUTED",
    "Missing Parameter Error (SiriusXM). Please contact your Halvaine Installer.",
    "No Selection",
    "Now Playing",
    "OFF",
    "Off",
    "ON",
    "On",
    "PAUSED",
    "Password expired (SiriusXM). Please contact your Halvaine Installer.",
    "Play",
    "Unable to browse content. Please try again.",
    "Radio Authentication Failure (SiriusXM). Please contact your Halvaine Installer.",
    "Rhapsody",
    "Shuffle",
    "SiriusXM is not supported in this release",
    "STOPPED",
    "Unable to access server. Please try again or check your network settings.",
    "Service Not Found (SiriusXM). Please contact your Halvaine Installer.",
    "Service Unavailable (SiriusXM). Please contact your Halvaine Installer.",
    "Services Login Required. Please contact your Halvaine Installer.",
    "SiriusXM",
    "Enter your Password",
    "Streamer Error",
    "Streamer Now Playing",
    "Streamer",
    "The Username and Password are not valid. Please try again or contact SiriusXM to subscribe.",
    "USB device is not attached",
    "Unable to Login (SiriusXM). You have exceeded the maximum daily logins.",
    "Unable to Login. Please contact SiriusXM support.",
    "Unknown Error (SiriusXM). Please contact your Halvaine Installer.",
    "Unknown error. Please contact your Halvaine Installer.",
    "Unknown",
    "Upgrade Required (SiriusXM). Please contact your Halvaine Installer.",
    "Username",
};

// The keys that only the Chinese and Russian dictionaries hold.
const std::vector<std::string> kKeysChineseAndRussian = {
    "Preset NOT stored",
    "Repeat",
    "Settings",
    "Single",
    "Cancel",
    "Party",
    "Leave",
    "Share",
    "Stop",
    "Stop Sharing",
    "Start Sharing?",
    "Stop Sharing?",
    "Leave Party?",
    "Join Party",
    "No party to join",
    "Would you like to leave this party?",
    "Press OK to leave party. Press Back to cancel.",
    "Would you like to start sharing?\nYou can join this party from another room by selecting "
    "Party->Join Party.\nPlease note that due to licensing restrictions, AirPlay streaming to this "
    "device will be disabled while sharing.",
    "Press OK to start sharing. Press Back to cancel.\nYou can join this party from another room "
    "by selecting Party->Join Party.\nPlease note that due to licensing restrictions, AirPlay "
    "streaming to this device will be disabled while sharing.",
    "Would you like to stop sharing?",
    "Press OK to stop sharing. Press Back to cancel.",
    "I'm sorry, this party is full.\nYou can create up to two parties, with up to four rooms "
    "participating in each party at any given time.\nTo create a new party, select Party->Share.",
    "I'm sorry, there are no party sessions available.\nYou can create up to two parties, with up "
    "to four rooms participating in each party at any given time.\nTo create a new party, stop "
    "sharing from one of the other rooms by selecting Party->Stop Sharing.",
    "I'm sorry. Due to licensing restrictions, it is not possible to share AirPlay content.\nTo "
    "start sharing, please select a different content type.",
    "Please make a selection.",
    "Please make another selection.",
    "Could not play last selection.",
    "High Definition audio cannot be shared.",
    "I'm sorry, High Definition audio cannot be shared.\nIf you would like to start a new party "
    "session, please select different content.",
    "I'm sorry, High Definition audio cannot be shared.\nTo continue sharing, please select "
    "different content.\nTo play this content, please discontinue sharing.",
    "Spotify content cannot be shared.",
    "I'm sorry, Spotify content cannot be shared.\nIf you would like to start a new party session, "
    "please select different content.",
    "I'm sorry, Spotify content cannot be shared.\nTo continue sharing, please select different "
    "content.\nTo play this content, please discontinue sharing.",
    "I'm sorry, this content cannot be shared.\nIf you would like to start a new party session, "
    "please select different content.",
    "Local Stations",
    "Recommended",
    "Search",
    "Enter search string",
    "Account Association",
    "TuneIn Search",
};

// One dictionary key with its exact translations. A row must have Chinese and Russian texts, as
// these are compared without a null check.
struct TellingRow {
  const char* key;
  const char* chinese;
  const char* german;  // null: the German dictionary lacks the key
  const char* russian;
};
// Picks rows where a mix-up would show: keys that differ in case alone (Off and OFF are "Aus" and
// "AUS" in German but one text in Chinese and in Russian), texts that stay as in English, and keys
// missing from German.
const TellingRow kTellingRows[] = {
    {"Menu", "菜单", "Menü", "Меню"},
    {"Now Playing", "正在播放", "Jetzt Spielen", "Сейчас Играет"},
    {"Loading", "加载中", "Aufladend", "Загрузка"},
    {"---- empty ----", "--空--", "leer", "пусто"},
    {"Preset NOT stored", "预置没有保存", nullptr, "пусто"},
    {"Off", "关", "Aus", "Выкл"},
    {"OFF", "关", "AUS", "Выкл"},
    {"Rhapsody", "Rhapsody", "Rhapsodie", "Рапсодия"},
    {"SiriusXM", "SiriusXM", "SiriusXM", "SiriusXM"},
    {"Unable to communicate with Server. Please check network settings and try again.",
     "连接服务器错误", "Fehlverbindung zum Server", "Ошибка, соединяющаяся с Сервером"},
    {"Unable to browse content. Please try again.", "请选择确定继续",
     "Bitte wähle OK um weiterzumachen.", "Выберите ОК, чтобы продолжить."},
    {"Party", "派对", nullptr, "Вечеринка"},
    {"Cancel", "取消", nullptr, "Отменить"},
    {"Would you like to leave this party?", "你想离开这派对？", nullptr,
     "Хотите, чтобы оставить эту вечеринка?"},
    {"Search", "搜索", nullptr, "Искать"},
};

// Returns the keys in the dictionary's own iteration order. They are compared with sorted lists,
// so the tests rely on a Dictionary iterating in ascending key order.
std::vector<std::string> keysOf(const Locale::Dictionary& dictionary) {
  std::vector<std::string> keys;
  for (const auto& entry : dictionary) keys.push_back(entry.first);
  return keys;
}

// Takes its argument by value, so the key lists above keep their written order, on which a lookup
// by index further down depends. Strings sort by byte value, so capitals come before small
// letters: "MUTED" stands before "Media Server".
std::vector<std::string> sorted(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

TEST(LocaleDictionaryTest, EachDictionaryHoldsExactlyItsKeys) {
  // The Chinese and Russian dictionaries hold the common keys plus the extra list, while German
  // holds the common ones alone. A key added to a dictionary must also be added to the matching
  // list here, or the whole-list comparison fails.
  std::vector<std::string> both = kKeysInAll;
  both.insert(both.end(), kKeysChineseAndRussian.begin(), kKeysChineseAndRussian.end());
  EXPECT_EQ(keysOf(Locale::builtInDictionary(Locale::Chinese)), sorted(both));
  EXPECT_EQ(keysOf(Locale::builtInDictionary(Locale::Russian)), sorted(both));
  EXPECT_EQ(keysOf(Locale::builtInDictionary(Locale::German)), sorted(kKeysInAll));
  // These are the numbers of Undefined, English, Arabic, French and Spanish. Asking for their
  // dictionary is allowed and gives an empty one.
  for (int language : {0, 1, 5, 6, 7}) EXPECT_TRUE(Locale::builtInDictionary(language).empty());
}

TEST(LocaleDictionaryTest, EveryKeyHasANonEmptyTranslationAndTheTellingRowsAreExact) {
  for (int language : {Locale::Chinese, Locale::German, Locale::Russian}) {
    for (const auto& entry : Locale::builtInDictionary(language)) {
      // An empty translation would put a blank text on the display where a missing key would at
      // least show the English one.
      EXPECT_FALSE(entry.second.empty()) << language << ": " << entry.first;
    }
  }
  const Locale::Dictionary chinese = Locale::builtInDictionary(Locale::Chinese);
  const Locale::Dictionary german = Locale::builtInDictionary(Locale::German);
  const Locale::Dictionary russian = Locale::builtInDictionary(Locale::Russian);
  for (const TellingRow& row : kTellingRows) {
    // at() throws when the key is missing, which fails the test and skips the remaining rows. The
    // key lists are therefore the better place to look first when a key has gone.
    EXPECT_EQ(chinese.at(row.key), row.chinese) << row.key;
    EXPECT_EQ(russian.at(row.key), row.russian) << row.key;
    // A null pointer must not reach the string comparison, so a null German text is turned into a
    // check that the key is absent.
    if (row.german) {
      EXPECT_EQ(german.at(row.key), row.german) << row.key;
    } else {
      EXPECT_EQ(german.count(row.key), 0u) << row.key;
    }
  }
}

// A language without a dictionary is a normal setting: set() accepts it, each lookup misses, and
// tr() hands back its English argument.
TEST(LocaleTest, LanguagesWithoutADictionaryShowEnglishAndLogAMiss) {
  Locale locale;
  // The capture starts after the Locale is made, so the log text holds what the lookups and set()
  // calls below write.
  StreamCapture log(clang);
  EXPECT_EQ(tr("Menu"), "Menu");  // language 0 before any set
  for (int language : {Locale::English, Locale::Arabic, Locale::French, Locale::Spanish}) {
    locale.set(language);
    EXPECT_EQ(tr("Menu"), "Menu");
    // hasDictionary() is asked about the number passed to it, here the language that has just been
    // set.
    EXPECT_FALSE(locale.hasDictionary(language));
  }
  const std::string lines = log.finish();
  // The log is compared by fragments, spacing included, because it also holds lines from the other
  // lookups. A miss names the key alone, whereas a hit also shows the translation.
  EXPECT_NE(lines.find("Locale::tr()  miss  Menu\n"), std::string::npos) << lines;
  // Spanish is the last language of the loop, so finding its line shows that set() still logs
  // after the earlier changes.
  EXPECT_NE(lines.find("Locale::set() Setting Language to Spanish\n"), std::string::npos) << lines;
}

TEST(LocaleTest, LookupIsExactAndHitsAreLogged) {
  Locale locale;
  locale.set(Locale::German);
  // German is set before the capture begins, which keeps that set() call out of the captured text.
  StreamCapture log(clang);
  EXPECT_EQ(tr("Menu"), "Menü");
  // German has no Party or TuneIn texts, nor these.
  for (const char* english :
       {"Settings", "Repeat", "Single", "Preset NOT stored", "Party", "Search"}) {
    // These keys exist in the Chinese and Russian dictionaries, so getting English back shows that
    // a miss in German does not fall through to another language.
    EXPECT_EQ(tr(english), english);
  }
  // Case, a trailing blank, and a multi-line key without its line breaks miss.
  locale.set(Locale::Chinese);
  // "Menu" does have a Chinese text, so these two misses come from the case of one letter and from
  // one trailing blank.
  EXPECT_EQ(tr("menu"), "menu");
  EXPECT_EQ(tr("Menu "), "Menu ");
  // The same words as the key at index 21 of the Chinese and Russian list, with a blank in place
  // of each line break.
  const std::string flattened =
      "I'm sorry, this party is full. You can create up to two parties, with up to four rooms "
      "participating in each party at any given time. To create a new party, select Party->Share.";
  EXPECT_EQ(tr(flattened), flattened);
  // The key with its line breaks is found, which shows that the flattened text above missed
  // because of the breaks alone. Index 21 is the "this party is full" text, so inserting a key
  // before it in the list means changing this number.
  EXPECT_NE(tr(kKeysChineseAndRussian[21]), kKeysChineseAndRussian[21]);
  // A translation is no key.
  EXPECT_EQ(tr("菜单"), "菜单");
  // This line comes from the German lookup at the start of the test. The later change to Chinese
  // does not matter, as the capture covers the whole test.
  EXPECT_NE(log.finish().find("Locale::tr()  hit   Menu <---> Menü\n"), std::string::npos);
}

// Going from Chinese to English must drop the Chinese texts. If set() kept the old dictionary when
// the new language has none, the second lookup would still give the Chinese word.
TEST(LocaleTest, SwitchingToALanguageWithoutDictionaryShowsEnglishAgain) {
  Locale locale;
  locale.set(Locale::Chinese);
  EXPECT_EQ(tr("Menu"), "菜单");
  locale.set(Locale::English);
  EXPECT_EQ(tr("Menu"), "Menu");
  locale.set(Locale::Russian);
  // Both empty-slot texts read the same, so a row test for either accepts both.
  EXPECT_EQ(tr("---- empty ----"), "пусто");
  EXPECT_EQ(tr("Preset NOT stored"), "пусто");
}

TEST(LocaleTest, NamesAndValidity) {
  Locale locale;
  // The position in this list is the language number, so the order is part of what is tested: 2 is
  // Chinese, 3 German and 4 Russian.
  const std::vector<std::string> names = {"Undefined", "English", "Chinese", "German",
                                          "Russian",   "Arabic",  "French",  "Spanish"};
  for (int id = 0; id < 8; ++id) {
    EXPECT_EQ(locale.languageName(id), names[id]);
    EXPECT_TRUE(Locale::valid(id));
  }
  // -1 and 8 lie just outside the valid range 0..7. Asking for their name is harmless and gives
  // "Unknown", whereas passing 8 to set() is fatal.
  for (int id : {-1, 8}) {
    EXPECT_EQ(locale.languageName(id), "Unknown");
    EXPECT_FALSE(Locale::valid(id));
  }
  // No language has been set on this object, so it still has number 0, whose name is "Undefined".
  EXPECT_EQ(locale.currentLanguageName(), "Undefined");
  // The instance is the very object made in this test, not a copy or a separate global. That is
  // how the free function tr() finds the language without being given a Locale.
  EXPECT_EQ(&Locale::instance(), &locale);
}

TEST(LocaleTest, AnInvalidLanguageOrNoLocaleIsFatal) {
  // The fatal call runs in a child so that the test program survives it. The Locale is made inside
  // the child too, which leaves the parent without one for the second half of this test.
  ChildResult invalid = runInChild([] {
    Locale locale;
    locale.set(8);
  });
  // A signal other than 0 means that the child was killed by one, so an ordinary exit with an
  // error status would not pass.
  EXPECT_NE(invalid.signal, 0);
  EXPECT_NE(invalid.err.find("Invalid Language!8\n"), std::string::npos) << invalid.err;
  // The failed condition must appear in the error output as well as the message with the number,
  // so renaming the parameter in set() changes this text.
  EXPECT_NE(invalid.err.find("valid(language)"), std::string::npos) << invalid.err;
  // No Locale exists here, so the lookup must stop at the check on pLocale instead of returning
  // the English text. A Locale has to be made before the first tr() call.
  ChildResult missing = runInChild([] { tr("Menu"); });
  EXPECT_NE(missing.signal, 0);
  EXPECT_NE(missing.err.find("pLocale"), std::string::npos) << missing.err;
}
