// What CSysProxy adds to running: joining and leaving a party as a guest
// with their waits, the module's Wi-Fi reports, the access-point texts and
// the bus events 502 and 505.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SysProxyRunningFixture.h"

namespace {

using namespace StreamerEvent;

// In this suite 502 is sent with d1 0 to stand for the detach.
constexpr int kAttached = 502;
constexpr int kPushContent = 505;
// Both codes travel in d1 of WhaSettingsResponse. The first ends a join that is waiting; the
// second starts a leave, and then just while the provider mode is Party.
constexpr int kWhaJoinRefused = 0x41;
constexpr int kWhaPartyEnded = 0x43;
const QuilAddress kBroadcast = {0, 0, 127};

// d1 1 asks for the join. previousMode goes in d2 and is the mode the zone gets back if the join
// fails while something is still playing or paused.
Msg joinRequest(int previousMode) { return Msg(PartyJoin, 1, previousMode); }

// Matches a whole row wherever it stands, so a test can name the rows it cares about and let
// others come with them.
bool contains(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

}  // namespace

// The tests send messages to the machine and move its time on by hand, then read the state, the
// tree texts, the source-screen fields and the queued tasks. Several tests loop over cases on one
// machine, so a case has to end in running before the next one starts.
class SysProxyPartyTest : public SysProxyRunningFixture {
 protected:
  // A join that has reached its wait for the stream.
  void joinAndWait(int previousMode) {
    handleAll(joinRequest(previousMode));
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ("partyJoin", proxy_.state());
    advance(1);
    ASSERT_EQ("Loading...", text("6.3.0.7"));
  }
  bool isGuest() { return streamer_.isPartyGuest(); }
};

// The old title is put in the tree first, so that 0.5 s after the request it can be seen still
// standing, and at 1 s replaced by the loading text.
TEST_F(SysProxyPartyTest, JoinShowsLoadingAfterASecondAndTheHostsTextsOnceItPlays) {
  setMode(ProviderMode_TuneIn);
  theQVTree.set(QVPath("6.3.0.7"), "So What", false);
  handleAll(joinRequest(ProviderMode_TuneIn));
  EXPECT_EQ("partyJoin", proxy_.state());
  EXPECT_TRUE(isGuest());
  // Drops the frames received so far, so the fields read below belong to the one-second step.
  receive();
  advance(0.5);
  EXPECT_EQ("So What", text("6.3.0.7"));
  advance(0.5);
  EXPECT_EQ("Loading...", text("6.3.0.7"));
  // Held in a local because reading takes the rows away: the next read expects none unless new
  // ones were sent.
  std::vector<std::string> fields = sourceFields();
  for (const char* row : {"15:Party@-1", "21:@-1", "6:@-1"}) {
    EXPECT_TRUE(contains(fields, row)) << row;
  }

  // The host's texts are kept, not shown, while the stream is loading.
  handleAll(withText(ArtistChange, 0, 0, "Bill Evans"));
  // The text is split at " - ", giving artist "Miles Davis" and song "So What". That artist
  // replaces the "Bill Evans" kept just before.
  handleAll(withText(SongChange, 0, 0, "Miles Davis - So What"));
  handleAll(withText(AlbumChange, 0, 0, "Kind of Blue"));
  handleAll(withText(ChannelChange, 0, 0, "Jazz Party"));
  handleAll(withText(AlbumArtChange, 0, 0, "http://art/1"));
  handleAll(Msg(PlayChange, PlayState_Loading, 0));
  EXPECT_EQ("partyJoin", proxy_.state());
  EXPECT_TRUE(sourceFields().empty());
  EXPECT_EQ("Loading...", text("6.3.0.7"));
  // A refresh during the wait sends the loading text again and none of the kept texts.
  handleAll(Msg(RefreshMetaData, 0, 0));
  EXPECT_EQ(sourceFields(), std::vector<std::string>{"1:Loading...@-1"});
  // Discards the tasks queued up to here, so the check at the end sees just what the start of play
  // adds.
  tasks();

  // Play ends the wait, and the kept texts then reach the tree together.
  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("running", proxy_.state());
  EXPECT_TRUE(proxy_.isJoined());
  EXPECT_EQ("Miles Davis", text("6.3.0.4"));
  EXPECT_EQ("So What", text("6.3.0.7"));
  EXPECT_EQ("Kind of Blue", text("6.3.0.6"));
  EXPECT_EQ("Jazz Party", text("6.3.0.1"));
  EXPECT_EQ("http://art/1", text("6.3.0.16"));
  EXPECT_TRUE(contains(sourceFields(), "21:http://art/1@-1"));
  EXPECT_EQ(tasks(), std::vector<std::string>{"GoToPlayView 0"});
}

// "Blue in Green" has no separator, so it stays whole as the song and the artist comes from the
// earlier ArtistChange. Paused ends the wait just as Play does.
TEST_F(SysProxyPartyTest, ASongWithoutArtistTakesTheLastArtistAndNoArtLeavesTheUrl) {
  joinAndWait(ProviderMode_TuneIn);
  handleAll(withText(ArtistChange, 0, 0, "Bill Evans"));
  handleAll(withText(SongChange, 0, 0, "Blue in Green"));
  // Set after the wait has begun, so the check covers what the end of the join does to an address
  // it was given no replacement for.
  theQVTree.set(QVPath("6.3.0.16"), "http://kept", false);
  receive();
  handleAll(Msg(PlayChange, PlayState_Paused, 0));
  EXPECT_EQ("running", proxy_.state());
  EXPECT_EQ("Bill Evans", text("6.3.0.4"));
  EXPECT_EQ("Blue in Green", text("6.3.0.7"));
  EXPECT_EQ("http://kept", text("6.3.0.16"));
  // Only position 0 counts as a match, so a row that lacks the text, where find gives npos,
  // passes.
  for (const std::string& row : sourceFields()) EXPECT_NE(0u, row.find("21:http")) << row;
}

// The way the join ends does not matter, but the play state does. When stopped, the failure text
// is shown and the mode stays Party; when playing or paused, the mode named in the request comes
// back.
TEST_F(SysProxyPartyTest, AJoinThatEndsWithoutTheStreamKeepsWhatPlaysOrSaysSo) {
  enum End { TimedOut, PartyFull, Refused };
  struct Case {
    End end;
    int playState;
  } cases[] = {
      {TimedOut, PlayState_Stopped}, {PartyFull, PlayState_Stopped}, {Refused, PlayState_Stopped},
      {TimedOut, PlayState_Play},    {Refused, PlayState_Paused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.end) + " " + std::to_string(c.playState));
    // The mode set here differs from the Pandora passed to the join, so the checks can tell a mode
    // that was kept from one that was given back.
    setMode(ProviderMode_Party);
    streamer_.setPlayState(c.playState);
    joinAndWait(ProviderMode_Pandora);
    switch (c.end) {
      case TimedOut:
        // joinAndWait has already used 1 s. The wait for the stream lasts 60 s from the loading
        // text, so 59.5 s is just short of it and the next 0.5 s ends it, 61 s after the request.
        advance(59.5);
        EXPECT_EQ("partyJoin", proxy_.state());
        advance(0.5);
        break;
      case PartyFull: handleAll(Msg(PartyJoin, 3, 0)); break;
      case Refused: handleAll(Msg(WhaSettingsResponse, kWhaJoinRefused, 0)); break;
    }
    EXPECT_EQ("running", proxy_.state());
    EXPECT_FALSE(proxy_.isJoined());
    if (c.playState == PlayState_Stopped) {
      EXPECT_EQ("Could not play last selection.", text("6.3.0.7"));
      EXPECT_EQ(ProviderMode_Party, streamer_.providerMode());
    } else {
      EXPECT_EQ(ProviderMode_Pandora, integer("6.3.9"));
      EXPECT_EQ(ProviderMode_Pandora, streamer_.providerMode());
    }
    // The timer went with the state.
    advance(61);
    EXPECT_EQ("running", proxy_.state());
  }
}

// A PartyJoin with d1 1 is still ignored when it carries a text. For the repeat, requests at 0 s
// and 0.5 s put the loading text at 1.5 s, not 1 s, since the second one starts the second's delay
// afresh.
TEST_F(SysProxyPartyTest, RunningStartsAJoinOnlyOnARequestAndARepeatStartsItAgain) {
  for (const Msg& ignored :
       {Msg(PartyJoin, 3, 0), withText(PartyJoin, 1, 0, "1"), Msg(PartyLeave, 1, 0)}) {
    handleAll(ignored);
    EXPECT_EQ("running", proxy_.state());
  }
  theQVTree.set(QVPath("6.3.0.7"), "So What", false);
  handleAll(joinRequest(ProviderMode_TuneIn));
  advance(0.5);
  handleAll(joinRequest(ProviderMode_TuneIn));
  advance(0.5);
  EXPECT_EQ("So What", text("6.3.0.7"));
  advance(0.5);
  EXPECT_EQ("Loading...", text("6.3.0.7"));
}

TEST_F(SysProxyPartyTest, LeavingShowsNoProviderAfter2sAndReturnsToRunning15sLater) {
  setMode(ProviderMode_Party);
  streamer_.setPartyGuest(true);
  theQVTree.set(QVPath("6.3.0.7"), "So What", false);
  handleAll(Msg(PartyLeave, 0, 0));
  EXPECT_EQ("partyLeave", proxy_.state());
  // The guest flag drops with the request itself, ahead of the 2 s step that clears the texts and
  // the mode.
  EXPECT_FALSE(isGuest());
  advance(1.5);
  EXPECT_EQ("So What", text("6.3.0.7"));
  receive();
  advance(0.5);
  EXPECT_EQ("Please make a selection.", text("6.3.0.7"));
  EXPECT_EQ(ProviderMode_None, integer("6.3.9"));
  EXPECT_EQ(ProviderMode_None, streamer_.providerMode());
  const std::vector<std::string> fields = sourceFields();
  for (const char* row : {"15:@-1", "21:@-1", "6:STOPPED@-1"}) {
    EXPECT_TRUE(contains(fields, row)) << row;
  }

  // Neither another PartyLeave nor an empty song text disturbs the leave: the prompt stays, and
  // the 15 s still run from the 2 s step, as 14.5 s and then 0.5 s show.
  handleAll(Msg(PartyLeave, 5, 0));
  handleAll(withText(SongChange, 0, 0, ""));
  handleAll(Msg(RefreshMetaData, 0, 0));
  EXPECT_EQ(sourceFields(), std::vector<std::string>{"1:Please make a selection.@-1"});
  advance(14.5);
  EXPECT_EQ("partyLeave", proxy_.state());
  advance(0.5);
  EXPECT_EQ("running", proxy_.state());
}

// Play arrives at 5 s, after the 2 s step and well inside the 15 s that follow.
TEST_F(SysProxyPartyTest, AStreamEndsALeaveAtOnceAndStopsItsTimer) {
  setMode(ProviderMode_Party);
  handleAll(Msg(PartyLeave, 0, 0));
  advance(5);
  handleAll(Msg(PlayChange, PlayState_Play, 0));
  EXPECT_EQ("running", proxy_.state());
  // The timers are ticked directly and the queue is then drained, so a timeout from a leftover
  // leave timer would show up as a posted PartyLeave.
  for (int i = 0; i < 40; ++i) StateMachineTimer::tick(0);
  for (const Msg& posted : proxy_.drain()) EXPECT_NE(PartyLeave, posted.event);
}

// The party mode decides whether the machine goes to partyLeave, and the host flag decides which
// tasks join the first WhaLeaveParty. A host in party mode queues that task twice.
TEST_F(SysProxyPartyTest, DetachingLeavesTheParty) {
  struct Case {
    int mode;
    bool host;
    const char* state;
    std::vector<std::string> tasks;
  } cases[] = {
      {ProviderMode_Party, false, "partyLeave", {"WhaLeaveParty 0"}},
      {ProviderMode_Party,
       true,
       "partyLeave",
       {"WhaLeaveParty 0", "AirPlayBusy 0", "AirPlayAllow 0", "WhaLeaveParty 0"}},
      // A host playing another service also switches the zone off.
      {ProviderMode_TuneIn,
       true,
       "running",
       {"WhaLeaveParty 0", "AirPlayBusy 0", "AirPlayAllow 0", "SendControl 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.host ? " host" : ""));
    setMode(c.mode);
    streamer_.setPlayState(PlayState_Play);
    streamer_.setPartyHost(c.host);
    // Clears what the set-up queued, because the task list is compared whole and in order.
    tasks();
    handleAll(Msg(kAttached, 0, 0));
    EXPECT_EQ(c.state, proxy_.state());
    EXPECT_FALSE(streamer_.isPartyHost());
    EXPECT_EQ(tasks(), c.tasks);
    // A leave takes 2 s and then 15 s, so 17 s bring the machine back to running for the next
    // case.
    advance(17);
    EXPECT_EQ("running", proxy_.state());
  }
}

// The order isolates each condition: the end code outside party mode, then the refusal code in
// party mode with no join waiting, both without effect, and last the pair that does leave.
TEST_F(SysProxyPartyTest, TheModuleEndingThePartyLeavesIt) {
  setMode(ProviderMode_TuneIn);
  handleAll(Msg(WhaSettingsResponse, kWhaPartyEnded, 0));
  EXPECT_EQ("running", proxy_.state());
  setMode(ProviderMode_Party);
  handleAll(Msg(WhaSettingsResponse, kWhaJoinRefused, 0));
  EXPECT_EQ("running", proxy_.state());
  handleAll(Msg(WhaSettingsResponse, kWhaPartyEnded, 0));
  EXPECT_EQ("partyLeave", proxy_.state());
}

// d1 picks the item, and d2 or the text carries its value. The cases build on each other: the
// second still expects the 1 that the first stored at 6.6.7.5.0, and the last two look for values
// left by earlier cases, so their order matters.
TEST_F(SysProxyPartyTest, WiFiReportsAreStoredWithoutAskingTheModule) {
  struct Case {
    Msg msg;
    std::vector<std::pair<const char*, std::string>> texts;
    std::vector<std::pair<const char*, int>> integers;
  } cases[] = {
      {Msg(WiFiStatus, 1, 1), {}, {{"6.6.7.5.0", 1}, {"6.6.7.0", 1}}},
      {Msg(WiFiStatus, 2, 0), {}, {{"6.6.7.5.0", 1}, {"6.6.7.0", 0}}},
      {Msg(WiFiStatus, 3, 1), {}, {{"6.6.7.1", 1}}},
      {Msg(WiFiStatus, 4, 2), {}, {{"6.6.7.2", 2}}},
      {withText(WiFiStatus, 6, 0, "Home"), {{"6.6.7.3.0.0", "Home"}}, {}},
      {withText(WiFiStatus, 7, 0, "WPA2"), {{"6.6.7.3.0.1", "WPA2"}}, {}},
      {withText(WiFiStatus, 8, 0, "AES"), {{"6.6.7.3.0.2", "AES"}}, {}},
      {withText(WiFiStatus, 10, 0, "[{\"ssid\":\"Home\"}]"),
       {{"6.6.7.4.0", "[{\"ssid\":\"Home\"}]"}},
       {}},
      // Items the branch has no place for change nothing.
      {withText(WiFiStatus, 5, 7, "x"), {{"6.6.7.3.0.0", "Home"}}, {{"6.6.7.0", 0}}},
      {withText(WiFiStatus, 11, 7, "x"), {{"6.6.7.4.0", "[{\"ssid\":\"Home\"}]"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg.d1);
    handleAll(c.msg);
    for (const auto& t : c.texts) EXPECT_EQ(t.second, text(t.first)) << t.first;
    for (const auto& i : c.integers) EXPECT_EQ(i.second, integer(i.first)) << i.first;
  }
  // A report is the module's own value: nothing goes back to it.
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(tasks().empty());
}

// An answer needs three things together: AirPlay or LocalService as the mode, a play state of
// paused or stopped, and d1 2. Each unanswered case breaks one of them.
TEST_F(SysProxyPartyTest, PausedContentThatWaitedTooLongIsGivenUpOnTheBus) {
  struct Case {
    int mode, state, d1;
    bool answered;
  } cases[] = {
      {ProviderMode_AirPlay, PlayState_Paused, 2, true},
      {ProviderMode_LocalService, PlayState_Stopped, 2, true},
      {ProviderMode_AirPlay, PlayState_Play, 2, false},
      {ProviderMode_TuneIn, PlayState_Paused, 2, false},
      {ProviderMode_AirPlay, PlayState_Paused, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.state));
    setMode(c.mode);
    streamer_.setPlayState(c.state);
    // Drops earlier frames so that an event from the previous case is not counted in this one.
    receive();
    handleAll(Msg(kPushContent, c.d1, 0));
    const std::vector<BusEvent> expected = {{kPushContent, 2, 0, kBroadcast}};
    // The whole list is compared, so a second answer, or a different event in an unanswered case,
    // fails too.
    EXPECT_EQ(busEvents(), c.answered ? expected : std::vector<BusEvent>{});
  }
}

// The refresh before the status is set serves as the control and leaves the title alone. With
// status 1, a refresh puts the hint in the places of the artist, album and song texts.
TEST_F(SysProxyPartyTest, AccessPointModeShowsTheSetUpHintOnEachRefresh) {
  theQVTree.set(QVPath("6.3.0.7"), "So What", false);
  handleAll(Msg(RefreshMetaData, 0, 0));
  EXPECT_EQ("So What", text("6.3.0.7"));
  streamer_.module.wifiState().setCnxnStatus(1);
  handleAll(Msg(RefreshMetaData, 0, 0));
  EXPECT_EQ("See Quick Start Guide", text("6.3.0.4"));
  EXPECT_EQ("For Instructions.", text("6.3.0.6"));
  EXPECT_EQ("Access Point Mode.", text("6.3.0.7"));
}
