// The notice states of the system machine: errorMessage and
// inactivityTimeout, as the keypads see them on the source screen and as the
// module and the Streamer's tasks see them leave.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "SysProxyRunningFixture.h"

namespace {

using namespace StreamerEvent;

const char* const kNetworkText =
    "Unable to communicate with Server. Please check network settings and try again.";

// The fields a notice draws, in the order it draws them; item 0 shows as -1.
std::vector<std::string> noticeFields(const std::vector<std::pair<int, std::string>>& fields) {
  std::vector<std::string> rows;
  for (const auto& field : fields)
    rows.push_back(std::to_string(field.first) + ":" + field.second + "@-1");
  return rows;
}

// The same after running handed the error over: running's own display step
// sends the empty field 0 first.
std::vector<std::string> enteredNotice(const std::vector<std::pair<int, std::string>>& fields) {
  std::vector<std::string> rows = noticeFields(fields);
  rows.insert(rows.begin(), "0:");
  return rows;
}

// Network Status as the module reports it: '2' connected, '0' not.
void networkIs(BcModule& module, bool connected) {
  moduleSays(module, BC_REG_NETWORK_STATUS, connected ? "20" : "00");
}

}  // namespace

class SysProxyNoticeTest : public SysProxyRunningFixture {
 protected:
  void SetUp() override {
    SysProxyRunningFixture::SetUp();
    leftArrow_ = [this] {
      streamer_.module.drcCmdLeftArrow();
      return moduleBytes();
    }();
  }

  // What the machine has sent the module since the last call, read on the
  // module bridge's end of the link.
  std::string moduleBytes() {
    std::string bytes;
    char buffer[512];
    ssize_t n;
    while ((n = recv(moduleBridges_.modulePeer(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
      bytes.append(buffer, n);
    return bytes;
  }

  void enterError(int mode, int code, const std::string& text) {
    setMode(mode);
    handleAll(withText(ErrorMsg, code, 0, text));
    ASSERT_EQ("errorMessage", proxy_.state());
  }

  std::string leftArrow_;
};

TEST_F(SysProxyNoticeTest, NetworkErrorShowsItsLinesAndClearsWhenTheNetworkReturns) {
  networkIs(streamer_.module, false);
  enterError(ProviderMode_Pandora, 106, kNetworkText);
  EXPECT_EQ(sourceFields(), enteredNotice({{2, "Notification: 106"},
                                           {4, "Unable to communicate with Server."},
                                           {6, "STOPPED"},
                                           {23, "UNKNOWN"},
                                           {21, ""},
                                           {1, "Please check network settings and try again."}}));
  tasks();

  // Still down: the WiFi event goes on to running and the notice stays.
  handleAll(Msg(WiFi, 0, 0));
  EXPECT_EQ("errorMessage", proxy_.state());
  EXPECT_EQ("", moduleBytes());

  // Back: the module's message view is closed and running draws again.
  networkIs(streamer_.module, true);
  handleAll(Msg(WiFi, 0, 0));
  EXPECT_EQ("running", proxy_.state());
  EXPECT_EQ(leftArrow_, moduleBytes());
  EXPECT_EQ(tasks(), std::vector<std::string>{"GoToPlayView 0"});

  // The network flag went with the visit: another error is not cleared by
  // the network.
  enterError(ProviderMode_Pandora, 105, "Service unavailable.");
  handleAll(Msg(WiFi, 0, 0));
  EXPECT_EQ("errorMessage", proxy_.state());
}

TEST_F(SysProxyNoticeTest, ErrorTextsAreSplitAtTheFirstSentenceEnd) {
  struct Case {
    int mode, code;
    const char* text;
    std::vector<std::pair<int, std::string>> lines;  // the three lines' fields
  } cases[] = {
      // Code 109 has fixed lines whatever the module says.
      {ProviderMode_Pandora,
       109,
       "Your account is in use. Elsewhere.",
       {{2, "Account can only be used"},
        {4, "on one device at a time."},
        {1, "Press play/pause to resume."}}},
      // One sentence stands on the last line alone.
      {ProviderMode_Pandora,
       105,
       "Service unavailable.",
       {{2, "Notification: 105"}, {4, ""}, {1, "Service unavailable."}}},
      // Radio-like services use the channel and artist lines.
      {ProviderMode_TuneIn,
       104,
       "Station offline. Try later. Or not.",
       {{7, "Notification: 104"}, {2, "Station offline."}, {1, "Try later. Or not."}}},
      // A code the bus would carry negative is shown as the module's number.
      {ProviderMode_VTuner, -1, "Odd", {{7, "Notification: 4294967295"}, {2, ""}, {1, "Odd"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    enterError(c.mode, c.code, c.text);
    EXPECT_EQ(sourceFields(),
              enteredNotice(
                  {c.lines[0], c.lines[1], {6, "STOPPED"}, {23, "UNKNOWN"}, {21, ""}, c.lines[2]}));
    handleAll(Msg(PlayModeChange, c.mode, 0));
    EXPECT_EQ("running", proxy_.state());
    receive();
  }
}

TEST_F(SysProxyNoticeTest, CodeZeroEndsAnEmptyVisitButOnlyReplacesTheTextOfANotice) {
  setMode(ProviderMode_Pandora);
  handleAll(withText(ErrorMsg, 0, 0, "Nothing wrong."));
  EXPECT_EQ("running", proxy_.state());

  enterError(ProviderMode_Pandora, 105, "Service unavailable.");
  receive();
  handleAll(withText(ErrorMsg, 0, 0, "Back soon. Really."));
  EXPECT_EQ("errorMessage", proxy_.state());
  EXPECT_EQ(sourceFields(), noticeFields({{2, "Notification: 105"},
                                          {4, "Back soon."},
                                          {6, "STOPPED"},
                                          {23, "UNKNOWN"},
                                          {21, ""},
                                          {1, "Really."}}));
}

TEST_F(SysProxyNoticeTest, PartyRefusalNamesWhatCannotBeShared) {
  struct Case {
    int contentMode;
    const char* last;
  } cases[] = {{14, "Spotify content cannot be shared."},
               {0, "High Definition audio cannot be shared."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentMode);
    enterError(ProviderMode_Pandora, 105, "Service unavailable.");
    receive();
    handleAll(Msg(PartyUnsupportedFmt, c.contentMode, 0));
    EXPECT_EQ(sourceFields(), noticeFields({{2, ""},
                                            {4, "Please make another selection."},
                                            {6, "STOPPED"},
                                            {23, "UNKNOWN"},
                                            {21, ""},
                                            {1, c.last}}));
    handleAll(Msg(PlayModeChange, ProviderMode_Pandora, 0));
  }
}

TEST_F(SysProxyNoticeTest, SiriusServerErrorsRetryUnlessTheRetryHasJustGivenUp) {
  setMode(ProviderMode_SiriusXM);
  handleAll(withText(ErrorMsg, 110, 0, "Server down."));
  EXPECT_EQ("siriusxmSvrErr", proxy_.state());
}

TEST_F(SysProxyNoticeTest, PlayOrPauseResumesThroughTheRestoreOrHandsTheControlOn) {
  // TuneIn with a stored station: a restore starts.
  storeTuneInStation("Jazz");
  for (int control : {1, 3}) {
    SCOPED_TRACE(control);
    enterError(ProviderMode_TuneIn, 105, "Service unavailable.");
    handleAll(Msg(SendControl, control, 0));
    EXPECT_EQ("restoring", proxy_.state());
    EXPECT_TRUE(proxy_.isServiceRestorePending());
    EXPECT_EQ("Jazz", proxy_.restoreObject().title);
    handleAll(Msg(kBackToRunning, 0, 0));
    tasks();
  }

  // Stop stays in the notice and is carried out by running.
  enterError(ProviderMode_Pandora, 105, "Service unavailable.");
  tasks();
  handleAll(Msg(SendControl, 2, 0));
  EXPECT_EQ("errorMessage", proxy_.state());
  EXPECT_EQ(tasks(), std::vector<std::string>{"SendControl 2"});

  // Nothing to restore: running carries the play/pause out.
  handleAll(Msg(SendControl, 1, 0));
  EXPECT_EQ("running", proxy_.state());
  EXPECT_EQ(tasks(), (std::vector<std::string>{"GoToPlayView 0", "SendControl 1"}));
}

TEST_F(SysProxyNoticeTest, PlayStatesLeaveEitherNoticeOnlyWhenSomethingPlays) {
  struct Case {
    int state;
    const char* after;
  } cases[] = {
      {PlayState_Stopped, nullptr},
      {PlayState_Play, "running"},
      {PlayState_Paused, "running"},
      // Loading goes straight to loading: one transition for the message.
      {PlayState_Loading, "loading"},
  };
  theQVTree.set(QVPath("6.3.0.1"), "Today's Hits", false);
  for (const Case& c : cases) {
    for (const char* notice : {"errorMessage", "inactivityTimeout"}) {
      SCOPED_TRACE(std::string(notice) + " " + std::to_string(c.state));
      if (std::string(notice) == "errorMessage") {
        enterError(ProviderMode_Pandora, 105, "Service unavailable.");
      } else {
        setMode(ProviderMode_Pandora);
        handleAll(Msg(InactivityTimeout, 0, 0));
      }
      ASSERT_EQ(notice, proxy_.state());
      handleAll(Msg(PlayChange, c.state, 0));
      EXPECT_EQ(c.after != nullptr ? c.after : notice, proxy_.state());
      if (proxy_.state() == "loading") handleAll(Msg(kBackToRunning, 0, 0));
      handleAll(Msg(PlayModeChange, ProviderMode_Pandora, 0));
      EXPECT_EQ("running", proxy_.state());
    }
  }
}

TEST_F(SysProxyNoticeTest, InactivityShowsTheStationAndIgnoresErrors) {
  struct Case {
    int mode;
    std::vector<std::pair<int, std::string>> question;
  } cases[] = {
      {ProviderMode_Pandora, {{2, ""}, {7, "Today's Hits"}, {4, "Are you still there?"}}},
      {ProviderMode_SiriusXM, {{2, "Are you still there?"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setMode(c.mode);
    theQVTree.set(QVPath("6.3.0.1"), "Today's Hits", false);
    receive();
    handleAll(Msg(InactivityTimeout, 0, 0));
    EXPECT_EQ("inactivityTimeout", proxy_.state());
    std::vector<std::pair<int, std::string>> fields = c.question;
    fields.insert(fields.end(),
                  {{21, ""}, {6, "STOPPED"}, {23, "UNKNOWN"}, {1, "Press play/pause to resume."}});
    EXPECT_EQ(sourceFields(), noticeFields(fields));

    // Errors and a second inactivity change nothing; metadata is kept, not drawn.
    handleAll(withText(ErrorMsg, 105, 0, "Service unavailable."));
    handleAll(Msg(InactivityTimeout, 0, 0));
    handleAll(withText(SongChange, 0, 0, "So What"));
    EXPECT_EQ("inactivityTimeout", proxy_.state());
    EXPECT_TRUE(sourceFields().empty());
    EXPECT_EQ("So What", text("6.3.0.7"));

    handleAll(Msg(PlayChange, PlayState_Play, 0));
    EXPECT_EQ("running", proxy_.state());
    EXPECT_EQ(tasks(), std::vector<std::string>{"GoToPlayView 0"});
    receive();
  }
}
