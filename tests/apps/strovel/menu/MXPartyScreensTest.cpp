// The party screens that stand in for the module's party dialogs: what each
// answer queues, posts and pops, the prompts by display style and language,
// and the party message carrier.
#include <gtest/gtest.h>

#include <functional>

#include "MXPartyInfo.h"
#include "MXPartyLeave.h"
#include "MXPartyShare.h"
#include "MXPartyShareAirPlay.h"
#include "MXPartyShareFull.h"
#include "MXPartyShareUnsupportedFmt.h"
#include "MXPartyStop.h"
#include "ServiceScreenKit.h"

using T = StreamerTaskType;

namespace {
// In the language test below, Chinese is the language that has translated dialog texts, while
// German is the one that falls back to English.
constexpr int kChinese = 2;
constexpr int kGerman = 3;
// The levels a dialog is shown with: the top, the list the dialog came
// from, the dialog's level and the screen's own.
constexpr size_t kDialogDepth = 5;
}  // namespace

// The screens are members, so each test gets fresh ones, but within a test they keep the prompt
// last set. Tests open a known number of levels, call one screen and compare four outlets: queued
// tasks, keypad replies, system events and bytes sent to the module.
class MXPartyScreensTest : public ServiceScreenFixture {
 protected:
  // Gives the event codes in the order posted. Draining empties the queue, so each call covers
  // only the events since the last one.
  std::vector<int> systemEvents() {
    std::vector<int> events;
    for (const Msg& msg : systemMachine().drain()) events.push_back(msg.event);
    return events;
  }

  MXPartyLeave leave;
  MXPartyShare share;
  MXPartyStop stop;
  MXPartyShareAirPlay shareAirPlay;
  MXPartyShareFull shareFull;
  MXPartyShareUnsupportedFmt unsupported;
  MXPartyInfo info;
};

TEST_F(MXPartyScreensTest, ADialogAnsweredWithAnotherRowOnlyLeavesIt) {
  for (MenuExtension* screen :
       std::initializer_list<MenuExtension*>{&leave, &share, &stop, &shareAirPlay}) {
    SCOPED_TRACE(screen->untranslatedName());
    // Repeated for each screen, because every answer pops levels and the next screen needs the
    // full depth again.
    openLevels(kDialogDepth);
    screen->selectItem(1, 4, keypad);
    // Five levels become three: the screen's own and the dialog's are gone, and the list the
    // dialog came from is on show.
    EXPECT_EQ(keypad.contextCount(), kDialogDepth - 2);
    EXPECT_TRUE(taken().empty());
    EXPECT_TRUE(replies().empty());
    EXPECT_TRUE(systemEvents().empty());
  }
  // Checked once after the loop, so a single byte sent by any of the four screens fails here.
  EXPECT_EQ(sentBytes(), 0u);
}

TEST_F(MXPartyScreensTest, ConfirmingQueuesTheDialogsTasksInOrder) {
  // hostBefore is set before the answer and host is expected after it. For sharing and stopping
  // they differ, so that the change itself is seen.
  struct Case {
    MenuExtension* screen;
    std::vector<TaskRow> tasks;
    bool hostBefore;
    bool host;
    std::vector<int> systemEvents;
  };
  // The choice carries the keypad's request id 6. The three AirPlay tasks below carry 0, so they
  // are not tied to that request.
  const TaskRow choose{T::SelectAbsoluteItem, 6, 0, 0, "", "", kKeypad};
  const TaskRow prevent{T::AirPlayPrevent, 0, 0, 0, "", "", kKeypad};
  const TaskRow busy{T::AirPlayBusy, 0, 0, 0, "", "", kKeypad};
  const TaskRow allow{T::AirPlayAllow, 0, 0, 0, "", "", kKeypad};
  // The order of tasks is part of the check. Sharing puts both AirPlay tasks before the choice, so
  // AirPlay is shut out by the time the party starts. Stopping makes the choice first and allows
  // AirPlay last.
  const Case cases[] = {
      {&share, {prevent, busy, choose}, false, true, {}},
      {&stop, {choose, busy, allow}, true, false, {}},
      // Leaving leaves the party status alone.
      {&leave, {choose}, false, false, {StreamerEvent::PartyLeave}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen->untranslatedName());
    streamer.setPartyHost(c.hostBefore);
    openLevels(kDialogDepth);
    c.screen->selectItem(0, 6, keypad);
    EXPECT_EQ(taken(), c.tasks);
    EXPECT_EQ(streamer.isPartyHost(), c.host);
    EXPECT_EQ(keypad.contextCount(), kDialogDepth - 2);
    // Only leaving a party posts an event to the system machine; for the other two the list must
    // be empty.
    EXPECT_EQ(systemEvents(), c.systemEvents);
    // The module task's answer to the choice answers the keypad.
    EXPECT_TRUE(replies().empty());
  }
}

TEST_F(MXPartyScreensTest, OkOnTheAirPlayRefusalGoesBackWithoutTheModule) {
  openLevels(kDialogDepth);
  shareAirPlay.selectItem(0, 7, keypad);
  // Five levels become one: OK returns all the way to the top, while another row on this screen
  // pops only two levels.
  EXPECT_EQ(keypad.contextCount(), kDialogDepth - 4);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::GoBackStatus, 1, 7}}));
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(sentBytes(), 0u);
}

TEST_F(MXPartyScreensTest, BackOnEachScreen) {
  // popped is the number of levels that must go, and an empty replies means that the screen
  // ignores Back altogether.
  struct Case {
    MenuExtension* screen;
    size_t popped;
    std::vector<std::vector<int>> replies;
  };
  const std::vector<std::vector<int>> wentBack = {{StreamerEvent::GoBackStatus, 1, 8}};
  // The three dialogs pop three levels and the AirPlay refusal two. The other two refusals do
  // nothing at all, and the message carrier answers the keypad without popping.
  const Case cases[] = {
      {&leave, 3, wentBack},        {&share, 3, wentBack}, {&stop, 3, wentBack},
      {&shareAirPlay, 2, wentBack}, {&shareFull, 0, {}},   {&unsupported, 0, {}},
      {&info, 0, wentBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen->untranslatedName());
    openLevels(kDialogDepth);
    // Four levels are asked for, a number that no screen here pops, so each must use its own
    // count. A dialog, for example, goes from five levels to two.
    c.screen->goBack(4, 8, keypad);
    EXPECT_EQ(keypad.contextCount(), kDialogDepth - c.popped);
    EXPECT_EQ(replies(), c.replies);
    EXPECT_TRUE(taken().empty());
  }
  EXPECT_EQ(sentBytes(), 0u);
}

TEST_F(MXPartyScreensTest, RefusalsAndMessagesSendTheKeypadToNowPlaying) {
  for (MenuExtension* screen :
       std::initializer_list<MenuExtension*>{&shareFull, &unsupported, &info}) {
    SCOPED_TRACE(screen->untranslatedName());
    openLevels(kDialogDepth);
    screen->selectItem(0, 9, keypad);
    EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 3, 9}}));
    // The levels stay as they are; the reply alone moves the keypad on.
    EXPECT_EQ(keypad.contextCount(), kDialogDepth);
    EXPECT_TRUE(taken().empty());
  }
  // Only OK (row 0) leaves a refusal; the message carrier takes any row.
  shareFull.selectItem(1, 9, keypad);
  unsupported.selectItem(1, 9, keypad);
  EXPECT_TRUE(replies().empty());
  info.selectItem(2, 9, keypad);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::SelectItemStatus, 3, 9}}));
}

TEST_F(MXPartyScreensTest, PromptsFollowTheDisplayStyle) {
  struct Case {
    // Typed as MXPartyDialog because the test needs setPrompt(), which it calls through this
    // pointer.
    MXPartyDialog* screen;
    const char* longPrompt;
    const char* shortPrompt;
  };
  const char* const kShareEnd =
      "You can join this party from another room by selecting Party->Join Party.\n"
      "Please note that due to licensing restrictions, AirPlay streaming to this device will be "
      "disabled while sharing.";
  // The two share texts differ only in their first line. Both strings have to outlive the table,
  // which keeps just their c_str() pointers.
  const std::string shareLong =
      std::string("Press OK to start sharing. Press Back to cancel.\n") + kShareEnd;
  const std::string shareShort = std::string("Would you like to start sharing?\n") + kShareEnd;
  const Case cases[] = {
      {&leave, "Press OK to leave party. Press Back to cancel.",
       "Would you like to leave this party?"},
      {&stop, "Press OK to stop sharing. Press Back to cancel.", "Would you like to stop sharing?"},
      {&share, shareLong.c_str(), shareShort.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen->untranslatedName());
    keypad.setDisplayStyle(1);
    // The text handed over must not appear: the dialogs choose their own wording by display style.
    // The prompt is set again after each change of style.
    c.screen->setPrompt(keypad, "Share Party?");
    EXPECT_EQ(c.screen->info(keypad), c.longPrompt);
    for (int style : {0, 2}) {
      keypad.setDisplayStyle(style);
      c.screen->setPrompt(keypad, "Share Party?");
      EXPECT_EQ(c.screen->info(keypad), c.shortPrompt);
    }
  }
}

TEST_F(MXPartyScreensTest, TheContentRefusalNamesWhatCannotBeShared) {
  const char* const kEnd =
      "\nIf you would like to start a new party session, please select different content.";
  struct Case {
    int providerMode;
    std::string text;
  };
  // Only the local service is named in the refusal. TuneIn and no provider at all both get the
  // High Definition text, so that one is not tied to a single provider.
  const Case cases[] = {
      {ProviderMode_LocalService,
       std::string("I'm sorry, Spotify content cannot be shared.") + kEnd},
      {ProviderMode_TuneIn,
       std::string("I'm sorry, High Definition audio cannot be shared.") + kEnd},
      {ProviderMode_None, std::string("I'm sorry, High Definition audio cannot be shared.") + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.providerMode);
    // The mode is set before setPrompt(), and the prompt passed in is empty, so the wording comes
    // from the streamer's state.
    streamer.setProviderMode(c.providerMode);
    unsupported.setPrompt(keypad, "");
    EXPECT_EQ(unsupported.info(keypad), c.text);
  }
  // Opening it sends the module Home and has the keypad draw the info.
  openLevels(2);
  unsupported.select(3, keypad);
  EXPECT_GT(sentBytes(), 0u);
  EXPECT_EQ(replies(), (std::vector<std::vector<int>>{{StreamerEvent::InfoScreen, 0, 0}}));
}

TEST_F(MXPartyScreensTest, TitlesLabelsAndPromptsByLanguage) {
  keypad.setDisplayStyle(2);
  // Set once, before any change of language. The checks below rely on the dialog keeping it
  // through both switches.
  leave.setPrompt(keypad, "");
  locale.set(kGerman);
  for (MenuExtension* screen : std::initializer_list<MenuExtension*>{&leave, &share, &stop}) {
    // German has no text for these dialogs, so the name falls back to the untranslated one instead
    // of coming out empty.
    EXPECT_EQ(screen->name(), screen->untranslatedName());
    EXPECT_EQ(screen->buttons()[1].text(), "Cancel");
  }
  EXPECT_EQ(leave.info(keypad), "Would you like to leave this party?");

  locale.set(kChinese);
  EXPECT_EQ(leave.name(), "离开派对？");
  EXPECT_EQ(leave.buttons()[0].text(), "离开");
  // The prompt was not set again after the switch, so the dialog translates when it is read. The
  // refusal below works the other way and needs a new setPrompt() to change language.
  EXPECT_NE(leave.info(keypad), "Would you like to leave this party?");
  // The title and button of this refusal stay English in Chinese too; only its message is
  // translated.
  EXPECT_EQ(shareFull.name(), "Could not share.");
  EXPECT_EQ(shareFull.buttons()[0].text(), "OK");
  // The refusal stores its text translated when it is set.
  shareFull.setPrompt(keypad, "");
  EXPECT_EQ(shareFull.info(keypad), "没有可用的派对");
}

TEST_F(MXPartyScreensTest, TheMessageCarrierTakesWhatTheModuleTaskGives) {
  // Before setInfo() the carrier has no button and screen id 0. Setting a message gives it the id
  // and its single button.
  EXPECT_TRUE(info.buttons().empty());
  EXPECT_EQ(info.screenId(), 0);
  info.setInfo(12, "", "I'm sorry, this party is full.");
  EXPECT_EQ(info.screenId(), 12);
  // An empty title is kept as it is, with no default put in its place.
  EXPECT_EQ(info.name(), "");
  EXPECT_EQ(info.info(keypad), "I'm sorry, this party is full.");
  ASSERT_EQ(info.buttons().size(), 1u);
  // The button's id is 1 although it is the first in the list, so ids and list positions must not
  // be mixed up.
  EXPECT_EQ(info.buttons()[0].id(), 1);
  EXPECT_EQ(info.type(), MenuItemType_Info);
}
