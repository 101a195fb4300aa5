/*
 * Checks which words a BcMsgView shows for a screen number and a text, and which messages its
 * tests recognise. A view gets its content from the constructor, from set(), or by assignment from
 * a BcView that msgTags builds out of text tags. The first two tests follow the content in and
 * read it back through text() and screenId(). The table of message tests then asks one predicate
 * per row, and the last test covers the number at the end of a text and the validity of a screen
 * number.
 */
#include "BcMsgView.h"

#include <gtest/gtest.h>

#include "BcTestSupport.h"
#include "BcViewTestSupport.h"

namespace {
// Wraps the tags in a "msg" view element, so that a case lists only the text tags it is about.
BcView msgTags(const std::string& children) {
  BcView view;
  applyChildren(view, "<view id=\"msg\">" + children + "</view>");
  return view;
}
}  // namespace

TEST(BcMsgViewTest, ScreensWithTheirOwnText) {
  BcMsgView msg;
  EXPECT_TRUE(msg.isEmpty());
  // For 253 and 263 the view shows a fixed sentence in place of the words passed in, even when
  // those are empty. Screen 79 has no such sentence and shows what it was given.
  msg.set(253, "Options");
  EXPECT_EQ(msg.text(), "Pandora Options Menu is not available at this time.");
  msg.set(263, "");
  EXPECT_EQ(msg.text(), "Feedback is not allowed on shared stations.");
  msg.set(79, "Server Error");
  EXPECT_EQ(msg.text(), "Server Error");
  EXPECT_EQ(msg.screenId(), 79u);
  msg.clear();
  EXPECT_TRUE(msg.isEmpty());

  // Rebuilding from the tags keeps the module's words.
  msg = msgTags("<text id=\"line0\">Options</text><text id=\"scrid\">253</text>");
  EXPECT_EQ(msg.text(), "Options");
  EXPECT_EQ(msg.screenId(), 253u);
}

// The id decides the place of a line, not its position in the markup: line1 stands before line0 in
// the first case and the text is still "Server Error". A missing or an empty line ends the text,
// so A, empty, C gives "A". A scrid that is no number or is negative counts as 0.
TEST(BcMsgViewTest, RebuildJoinsLinesUpToTheFirstGap) {
  struct Case {
    const char* what;
    const char* children;
    const char* text;
    uint32_t screenId;
  } cases[] = {
      {"two lines", "<text id=\"line1\">Error</text><text id=\"line0\">Server</text><text id=\"scrid\">79</text>",
       "Server Error", 79},
      {"missing line1", "<text id=\"line0\">Server</text><text id=\"line2\">Error</text>", "Server", 0},
      {"missing line0", "<text id=\"line1\">Error</text><text id=\"scrid\">80</text>", "", 80},
      {"empty line", "<text id=\"line0\">A</text><text id=\"line1\"/><text id=\"line2\">C</text>", "A", 0},
      {"scrid no number", "<text id=\"line0\">A</text><text id=\"scrid\">x9</text>", "A", 0},
      {"scrid negative", "<text id=\"line0\">A</text><text id=\"scrid\">-9</text>", "A", 0},
  };
  for (const Case& c : cases) {
    // Starts with content of its own, so a case that expects "" or 0 also proves that the
    // assignment replaces the old text and number.
    BcMsgView msg(5, "old");
    msg = msgTags(c.children);
    EXPECT_EQ(msg.text(), c.text) << c.what;
    EXPECT_EQ(msg.screenId(), c.screenId) << c.what;
  }
}

// Rows with an empty text show that the screen number alone decides. The others need the right
// words, and how strictly differs: "Station Saved!" fails for its extra mark, while the station
// create errors are found with "x " before them or " (3)" after them.
TEST(BcMsgViewTest, MessageTests) {
  using Test = bool (BcMsgView::*)() const;
  struct Case {
    const char* name;
    // A pointer to the member function, so each row names the predicate it is about.
    Test test;
    uint32_t screenId;
    const char* text;
    bool expected;
  } cases[] = {
      {"screen 93", &BcMsgView::isScreen93, 93, "", true},
      {"screen 99", &BcMsgView::isScreen99, 99, "", true},
      {"TuneIn search", &BcMsgView::isTuneInSearch, 132, "", true},
      {"screen 233", &BcMsgView::isScreen233, 233, "", true},
      {"Pandora not available", &BcMsgView::isPandoraNotAvailable, 234, "", true},
      {"screen 250", &BcMsgView::isScreen250, 250, "", true},
      {"options unavailable", &BcMsgView::isPandoraOptionsUnavailable, 253, "", true},
      {"feedback", &BcMsgView::isFeedbackNotAllowed, 263, "", true},
      {"screen 498", &BcMsgView::isScreen498, 498, "", true},
      {"screen 498 on 499", &BcMsgView::isScreen498, 499, "", false},
      {"Sirius", &BcMsgView::isSiriusUnauthorized, 7, "Sirius unauthorized stream or credentials", true},
      {"party full", &BcMsgView::isPartyFull, 0, "Could not join party - Party Full", true},
      {"party full longer", &BcMsgView::isPartyFull, 0, "Could not join party - Party Full!", false},
      {"share", &BcMsgView::isPartyShareUnsupported, 83, "Sorry. This content can't be shared now", true},
      {"share other screen", &BcMsgView::isPartyShareUnsupported, 84, "This content can't be shared", false},
      {"create failed", &BcMsgView::isStationCreateFailed, 79, "Pandora - Station Create Failed! (3)", true},
      {"create error", &BcMsgView::isStationCreateFailed, 79, "x Pandora - Station Create Error", true},
      {"creating", &BcMsgView::isCreatingStation, 79, "Creating Station...", true},
      {"created", &BcMsgView::isStationCreated, 92, "Station Created", true},
      {"favorite", &BcMsgView::isFavoriteAdded, 92, "Favorite added", true},
      {"rename", &BcMsgView::isPandoraRename, 232, "PandoraRenameFunction", true},
      {"search waiting", &BcMsgView::isPandoraSearchWaiting, 232, "PandoraSearch Waiting for search string", true},
      {"banned", &BcMsgView::isTrackBanned, 499, "This track won't play again on this station", true},
      {"liked", &BcMsgView::isTrackLiked, 499, "Pandora will play more music like this", true},
      {"deleted", &BcMsgView::isStationDeleted, 499, "Station deleted, please select a new station.", true},
      {"saved", &BcMsgView::isStationSaved, 499, "Station Saved", true},
      {"saved with mark", &BcMsgView::isStationSaved, 499, "Station Saved!", false},
      {"rename refused", &BcMsgView::isRenameSharedStationRefused, 499, "Unable to rename a shared station", true},
      {"maximum", &BcMsgView::isMaximumStations, 499, "Maximum Stations Reached", true},
      {"context menu", &BcMsgView::isContextMenuUnavailable, 499, "Context Menu Not Available", true},
      {"context menu other screen", &BcMsgView::isContextMenuUnavailable, 498, "Context Menu Not Available", false},
      {"subscription 230", &BcMsgView::isPandoraSubscriptionError, 230, "anything", true},
      {"subscription 79", &BcMsgView::isPandoraSubscriptionError, 79, "Pandora Subscription Error", true},
      {"subscription server error", &BcMsgView::isPandoraSubscriptionError, 79, "Server Error", false},
  };
  for (const Case& c : cases) {
    BcMsgView msg(c.screenId, c.text);
    // The inner brackets are needed, because a call binds tighter than the .* operator.
    EXPECT_EQ((msg.*c.test)(), c.expected) << c.name;
  }
}

// The number must end the text: "Tracks left 12" gives 12, but a blank at the end gives 0. A text
// without a number gives 0 as well, so a caller can't tell that from a real 0.
TEST(BcMsgViewTest, TrailingNumberAndValidity) {
  EXPECT_EQ(BcMsgView(0, "Tracks left 12").trailingNumber(), 12u);
  EXPECT_EQ(BcMsgView(0, "12").trailingNumber(), 12u);
  EXPECT_EQ(BcMsgView(0, "Tracks left").trailingNumber(), 0u);
  EXPECT_EQ(BcMsgView(0, "ends in a blank ").trailingNumber(), 0u);

  initRegisterTable();
  EXPECT_TRUE(BcMsgView(79, "").isValid());
  EXPECT_FALSE(BcMsgView(0, "").isValid());
  // The value fits the unsigned 32-bit screen number, so it is refused as it stands and not
  // because it wrapped around.
  EXPECT_FALSE(BcMsgView(4000000000u, "").isValid());
}
