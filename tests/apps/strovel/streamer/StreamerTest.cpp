// The Streamer's front end, provider modes and controls: who answers a call
// (the screen of the current menu or the Streamer itself), the tasks each
// request queues, broadcasts, the three service numberings and the play
// state.
#include <gtest/gtest.h>

#include <functional>

#include "BcNetworkSettings.h"
#include "BcReg.h"
#include "ChildProcess.h"
#include "ServiceNumbering.h"
#include "StreamerEvent.h"
#include "StreamerTestKit.h"

using T = StreamerTaskType;

// Adds one helper to the shared fixture, for the tests that need a keypad positioned below a row
// that came from the module rather than from a provider's screen.
class StreamerTest : public StreamerFixture {
 protected:
  // A keypad history down to a module list of Pandora: the Streamer owns it.
  void openStreamerLevel() {
    openTop(keypad, kPandoraLine);
    // Row 0, "Rock", is chosen here, and the empty list that follows is the level it opens. That
    // choice is what makes the Streamer the owner of the current level and "Rock" its title.
    openModuleList(keypad, {{"Rock", "ST41"}}, 0);
    openModuleList(keypad, {});
  }
};

TEST_F(StreamerTest, OneStreamerServesTheMenuScreens) {
  // Compares addresses: the global accessor must return the fixture's own object, or the screens
  // would queue their tasks elsewhere.
  EXPECT_EQ(&theStreamer(), &streamer);
  // A screen's list request reaches the module with the Streamer as requester.
  pandora.getList(4, 5, 9, keypad);
  // A row reads type, request id, d1, d2, string1, string2 and session. The call's 4 and 5
  // therefore land in d1 and d2, and its third argument, 9, becomes the request id.
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::GetList, 9, 4, 5, "", "", kKeypad}}));
}

TEST_F(StreamerTest, TheCurrentMenusOwnerAnswersAndTheStreamerLevelIsEmpty) {
  // At the top, with a row chosen or not, the main-menu screen owns it.
  EXPECT_EQ(streamer.currentMx(keypad), &mainScreen);
  // Choosing a row does not change the owner. Only the push further down opens a level below that
  // row and hands the menu to the provider's screen.
  openTop(keypad, kPandoraLine);
  EXPECT_EQ(streamer.currentMx(keypad), &mainScreen);
  EXPECT_EQ(streamer.title(keypad), "Main Menu");

  // Below a provider row: that provider's screen.
  keypad.pushContext();
  EXPECT_EQ(streamer.currentMx(keypad), &pandora);
  EXPECT_EQ(streamer.getUserText(0, keypad), "");
  EXPECT_TRUE(streamer.isUserTextHidden(1, keypad));
  EXPECT_EQ(streamer.mxHelp(keypad).size(), 2u);

  // Below a module row: the Streamer itself.
  keypad.clear();
  // The history was cleared just before, so these levels start again from the top instead of
  // piling onto the Pandora level.
  openStreamerLevel();
  EXPECT_EQ(streamer.currentMx(keypad), &streamer);
  EXPECT_EQ(streamer.title(keypad), "Rock");
  EXPECT_EQ(streamer.info(keypad), "");
  EXPECT_EQ(streamer.getUserText(0, keypad), "");
  EXPECT_FALSE(streamer.isUserTextHidden(1, keypad));
  EXPECT_TRUE(streamer.mxHelp(keypad).empty());
  EXPECT_EQ(streamer.mxVerboseHelp(keypad), "");
  // At its own level the Streamer has no text fields, so the text is dropped and no task is
  // queued.
  streamer.setUserText(0, "ignored", keypad);
  EXPECT_TRUE(streamer.tasks.empty());
}

// A menu opened from a row without a screen (one the module's list lost
// while a breadcrumb was reconciled) has no owner: its title is the row's
// own text, and a keypad's menu is drawn rather than the program ended.
TEST_F(StreamerTest, AMenuWhoseOpeningRowHasNoScreenIsTitledByThatRow) {
  openTop(keypad, kPandoraLine);
  StreamContext& context = keypad.pushContext();
  context.setMaxDevChoices(1);
  // The null argument leaves this row without a screen. It is chosen before the next push because
  // the title of the new level is read from the chosen row of the level above.
  context.addDevChoice(MenuItem(1, "Local Stations", nullptr));
  context.selectedItem(0);
  keypad.pushContext();
  EXPECT_EQ(streamer.title(keypad), "Local Stations");
}

TEST_F(StreamerTest, RequestWrappersQueueTheirTasks) {
  BcNetworkSettings settings(true, "10.0.0.2", "255.0.0.0", "10.0.0.1", "10.0.0.1", "");
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<TaskRow> tasks;
  };
  // These wrappers take no session from the caller, so their tasks carry request id 0 and run on
  // the Streamer's own session, shown as "own". Order within a case matters: refreshing Wi-Fi item
  // 10 queues a read of item 5 first and then 10, while item 6 queues a single read. Applying the
  // Wi-Fi settings is itself a SetWiFiCfg task, with item 1.
  const std::vector<Case> cases = {
      {"poll", [&] { streamer.pollModule(); }, {{T::WdPollModule, 0, 0, 0, "", "", "own"}}},
      {"device name",
       [&] { streamer.refreshDeviceName(); },
       {{T::DeviceName, 0, 0, 0, "", "", "own"}}},
      {"a survey first asks the network status",
       [&] { streamer.refreshWiFiCfg(10); },
       {{T::GetWiFiCfg, 0, 5, 0, "", "", "own"}, {T::GetWiFiCfg, 0, 10, 0, "", "", "own"}}},
      {"other Wi-Fi items",
       [&] { streamer.refreshWiFiCfg(6); },
       {{T::GetWiFiCfg, 0, 6, 0, "", "", "own"}}},
      {"Wi-Fi text",
       [&] { streamer.setWiFiCfgString(6, "home"); },
       {{T::SetWiFiCfg, 0, 6, 0, "home", "", "own"}}},
      {"Wi-Fi value",
       [&] { streamer.setWiFiCfgValue(2, 1); },
       {{T::SetWiFiCfg, 0, 2, 1, "", "", "own"}}},
      {"apply Wi-Fi", [&] { streamer.applyWiFiCfg(); }, {{T::SetWiFiCfg, 0, 1, 0, "", "", "own"}}},
      {"network item",
       [&] { streamer.refreshNetworkCfg(3); },
       {{T::GetNetworkCfg, 0, 3, 0, "", "", "own"}}},
      {"network settings",
       [&] { streamer.setNetworkCfg(settings); },
       {{T::SetNetworkCfg, 0, 0, 0, settings.toString(), "", "own"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    // Taking the tasks also empties the queue, so each case sees only what its own call queued.
    EXPECT_EQ(taken(), c.tasks);
  }
}

TEST_F(StreamerTest, LanguageChangesAtOnceAndAnInvalidOneIsIgnored) {
  // The locale switches inside the call, before any task is processed; the queued task carries the
  // new language in d1 with request id 4.
  streamer.setLanguage(Locale::German, 4, keypad);
  EXPECT_EQ(Locale::instance().language(), Locale::German);
  EXPECT_EQ(taken(),
            (std::vector<TaskRow>{{T::SetLanguage, 4, Locale::German, 0, "", "", kKeypad}}));
  // The language comes from a variable any client may write.
  streamer.setLanguage(42, 5, keypad);
  // The rejected value 42 leaves German in force and queues nothing, so request 5 gets no task at
  // all.
  EXPECT_EQ(Locale::instance().language(), Locale::German);
  EXPECT_TRUE(taken().empty());
}

TEST_F(StreamerTest, BroadcastsReachEverySubscriptionThatIsRegistered) {
  RecordingMachine& proxy = registeredMachine("StreamerTest:proxy");
  // Discards whatever arrived earlier, so that only broadcasts are counted below.
  proxy.drain();
  streamer.subscribe(proxy.name());
  // No machine is registered under this name. The broadcast skips it and still reaches the
  // subscription that comes after it.
  streamer.subscribe("StreamerTest:nobody");
  // Subscriptions are not merged by name: a second one for the same machine makes it receive
  // everything twice.
  streamer.subscribe(proxy.name());
  streamer.broadcastList(
      {Msg(StreamerEvent::ShuffleChange, 1, 0), Msg(StreamerEvent::RepeatChange, 2, 0)});
  std::vector<int> events;
  for (const Msg& msg : proxy.drain()) events.push_back(msg.event);
  // The order shows that one subscription gets the whole list before the next is served; going
  // event by event would give two ShuffleChange messages in a row.
  EXPECT_EQ(events, (std::vector<int>{StreamerEvent::ShuffleChange, StreamerEvent::RepeatChange,
                                      StreamerEvent::ShuffleChange, StreamerEvent::RepeatChange}));
}

TEST_F(StreamerTest, DeviceNameIsWrittenThenBroadcast) {
  RecordingMachine& proxy = registeredMachine("StreamerTest:proxy");
  proxy.drain();
  streamer.subscribe(proxy.name());
  streamer.setDeviceName("Den");
  // Shows only that something was written to the module; the bytes themselves are not compared.
  EXPECT_GT(sentBytes(), 0u);
  const std::vector<Msg> sent = proxy.drain();
  // Must stop the test when no message came, as the lines below read the first element.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, StreamerEvent::DeviceNameStatus);
  EXPECT_EQ(sent[0].d1, 1);
  EXPECT_EQ(sent[0].sData, "Den");
}

// The mappings are static functions, so this test needs no Streamer and does without the fixture.
TEST(ServiceNumberingTest, EachNumberingMapsThroughItsOwnTable) {
  struct Case {
    int mode;
    int source;
    int cbid;
  };
  // Zero means that a mode has no counterpart in that numbering, and the two columns are
  // independent: AirPlay has source 1 but cbid 0. The bare numbers 3, 11 and -1 are modes without
  // any mapping, which must give 0 rather than fail.
  const Case cases[] = {
      {ProviderMode_None, 0, 0},
      {ProviderMode_MediaServer, 3, 4},
      {3, 0, 0},
      {ProviderMode_Pandora, 7, 26},
      {ProviderMode_SiriusXM, 9, 18},
      {ProviderMode_VTuner, 5, 3},
      {ProviderMode_LastFm, 6, 23},
      {ProviderMode_Usb, 11, 1},
      {ProviderMode_Rhapsody, 8, 14},
      {ProviderMode_AirPlay, 1, 0},
      {11, 0, 0},
      {ProviderMode_TuneIn, 10, 24},
      {ProviderMode_Party, 13, 0},
      {ProviderMode_LocalService, 0, 0},
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(Streamer::providerModeToSource(c.mode), c.source);
    EXPECT_EQ(Streamer::providerModeToCbid(c.mode), c.cbid);
    // Several modes share source 0, so it cannot be mapped back to one of them. The round trip is
    // checked only for real sources, such as Pandora to 7 and back.
    if (c.source != 0) {
      EXPECT_EQ(Streamer::sourceToProviderMode(c.source), c.mode);
    }
  }
  // None of these codes appears in the source column above, and each must fall back to mode 0.
  for (int code : {0, 2, 4, 12, 14, 255})
    EXPECT_EQ(Streamer::sourceToProviderMode(code), 0) << code;
}

TEST_F(StreamerTest, ProviderModeCarriesItsNameAndAirPlayRestartsTheHistory) {
  openTop(streamer.session(), kPandoraLine);
  // Makes the history two levels deep, so that TuneIn can be seen to keep both and AirPlay to cut
  // them to one.
  streamer.session().pushContext();
  streamer.setProviderMode(ProviderMode_TuneIn);
  EXPECT_EQ(streamer.providerModeText(), "TuneIn");
  EXPECT_EQ(streamer.session().contextCount(), 2u);

  streamer.setProviderMode(ProviderMode_AirPlay);
  EXPECT_EQ(streamer.providerModeText(), "AirPlay");
  // The size check after this reads the current level, so the count is asserted first.
  ASSERT_EQ(streamer.session().contextCount(), 1u);
  EXPECT_EQ(streamer.session().currentContext().size(), 6u);  // the top menu, nothing chosen
  EXPECT_EQ(streamer.getNowPlayingSession().contextCount(), 1u);

  streamer.setProviderMode(ProviderMode_LocalService);
  EXPECT_EQ(streamer.providerMode(), ProviderMode_LocalService);
  // This mode has no name of its own, and the text left by AirPlay must not linger.
  EXPECT_EQ(streamer.providerModeText(), "");
  EXPECT_TRUE(streamer.isLocalMediaMode());
  streamer.setUnderlyingProviderMode(ProviderMode_Pandora);
  EXPECT_EQ(streamer.underlyingProviderMode(), ProviderMode_Pandora);
}

TEST_F(StreamerTest, ControlsQueueTheirTasks) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<TaskRow> tasks;
  };
  // Shows where each argument travels. A request id comes last in the call but second in the row:
  // rateTrack(2, 6) gives id 6 and d1 2. The nap volume flag goes as the text "1" or "0" in
  // string1, with d1 left at 0. Volume 200 is queued as given. Playing a URL queues two tasks, the
  // stream and then a mute-off.
  const std::vector<Case> cases = {
      {"control",
       [&] { streamer.sendControl(StreamerControl_Next, 3, keypad); },
       {{T::SendControl, 3, 5, 0, "", "", kKeypad}}},
      {"volume",
       [&] { streamer.masterVolume(200, keypad); },
       {{T::MasterVolume, 0, 200, 0, "", "", kKeypad}}},
      {"volume init",
       [&] { streamer.masterVolumeInit(26, keypad); },
       {{T::InitMasterVolume, 0, 26, 0, "", "", kKeypad}}},
      {"nap volume on",
       [&] { streamer.napVolumeEnable(true, keypad); },
       {{T::SetNapVolumeEnable, 0, 0, 0, "1", "", kKeypad}}},
      {"nap volume off",
       [&] { streamer.napVolumeEnable(false, keypad); },
       {{T::SetNapVolumeEnable, 0, 0, 0, "0", "", kKeypad}}},
      {"play view",
       [&] { streamer.goToPlayView(8, keypad); },
       {{T::GoToPlayView, 8, 0, 0, "", "", kKeypad}}},
      {"rating",
       [&] { streamer.rateTrack(2, 6, keypad); },
       {{T::PlayOptsRateTrack, 6, 2, 0, "", "", kKeypad}}},
      {"a stream by URL runs on the Streamer's own session",
       [&] { streamer.playStream("Radio", "http://r/1", 3); },
       {{T::PlayStream, 0, 3, 0, "Radio", "http://r/1", "own"},
        {T::SendControl, 0, StreamerControl_MuteOff, 0, "", "", "own"}}},
      {"AirPlay available",
       [&] { streamer.airPlayAvailable(keypad); },
       {{T::AirPlayAvailable, 0, 0, 0, "", "", kKeypad}}},
      {"AirPlay busy",
       [&] { streamer.airPlayBusy(keypad); },
       {{T::AirPlayBusy, 0, 0, 0, "", "", kKeypad}}},
      {"AirPlay prevent",
       [&] { streamer.airPlayPrevent(keypad); },
       {{T::AirPlayPrevent, 0, 0, 0, "", "", kKeypad}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    EXPECT_EQ(taken(), c.tasks);
  }
}

// A new stream has no history of its own: the now-playing history is the
// top menu alone, as the top menu is when a client takes it over.
TEST_F(StreamerTest, PlayStreamDropsTheOldNowPlayingHistory) {
  openStreamerLevel();
  // Comes after the deeper levels were opened, so that there is an old history for playStream to
  // drop.
  streamer.nowPlayingSession(keypad);
  streamer.playStream("Radio", "http://r/1", 3);
  TestScreen usb("USB");
  // The screen is added only after playStream, yet its row is counted below: 7 rows instead of the
  // usual 6. The top menu is thus built when the history is fetched, not when the stream starts.
  mainScreen.add(&usb, 1);
  StreamSession& history = streamer.getNowPlayingSession();
  // Removed ahead of the assertion, which may leave the test early while the main screen still
  // holds the address of this local object. The rows already built stay in the history.
  mainScreen.remove(&usb);
  ASSERT_EQ(history.contextCount(), 1u);
  EXPECT_EQ(history.currentContext().size(), 7u);
}

TEST_F(StreamerTest, OptionsMenuOnlyForServicesWithOne) {
  struct Case {
    int mode;
    bool queued;
  };
  // The mode persists on the Streamer between rounds, so each round sets its own. TuneIn and None
  // must queue nothing even after a mode that has options.
  for (const Case& c : {Case{ProviderMode_TuneIn, false}, Case{ProviderMode_Pandora, true},
                        Case{ProviderMode_Rhapsody, true}, Case{ProviderMode_None, false}}) {
    SCOPED_TRACE(c.mode);
    streamer.setProviderMode(c.mode);
    // The return value tells the caller whether to expect a reply to request 7. When it is true,
    // the play view is queued ahead of the options menu, under the same id.
    EXPECT_EQ(streamer.optionsMenu(7, keypad), c.queued);
    const std::vector<TaskRow> expected =
        c.queued ? std::vector<TaskRow>{{T::GoToPlayView, 7, 0, 0, "", "", kKeypad},
                                        {T::OptionsMenu, 7, 0, 0, "", "", kKeypad}}
                 : std::vector<TaskRow>{};
    EXPECT_EQ(taken(), expected);
  }
}

TEST_F(StreamerTest, APartyHostNeverAllowsAirPlay) {
  struct Case {
    std::function<void()> role;
    bool host;
    bool guest;
    bool allowed;
  };
  // The rows run in order and each starts from the role the last one left. Zone status 53 turns
  // the host into a guest without a call to setPartyHost, and setPartyHost(false) then ends the
  // guest role as well. Only the host is refused; a guest may still allow AirPlay.
  const Case cases[] = {
      {[&] { streamer.setPartyHost(true); }, true, false, false},
      {[&] { streamer.module.setWhaZoneControlStatus(53); }, false, true, true},
      {[&] { streamer.setPartyHost(false); }, false, false, true},
  };
  for (const Case& c : cases) {
    c.role();
    EXPECT_EQ(streamer.isPartyHost(), c.host);
    EXPECT_EQ(streamer.isPartyGuest(), c.guest);
    streamer.airPlayAllow(keypad);
    // A refusal is silent: the call returns normally and just queues no task.
    EXPECT_EQ(taken().size(), c.allowed ? 1u : 0u);
  }
}

TEST_F(StreamerTest, PlayStateAndItsText) {
  EXPECT_EQ(streamer.playState(), PlayState_Stopped);
  EXPECT_EQ(streamer.playStateText(), "STOPPED");
  streamer.setPlayState(PlayState_Paused);
  EXPECT_EQ(streamer.playState(), PlayState_Paused);
  EXPECT_EQ(streamer.playStateText(), "PAUSED");
  streamer.setPlayState(PlayState_Loading);
  EXPECT_EQ(streamer.playStateText(), "Loading...");
  // A number without a text of its own gives an empty string, not the text of the state before it.
  streamer.setPlayState(7);
  EXPECT_EQ(streamer.playStateText(), "");
}

TEST_F(StreamerTest, PandoraOptionsAnywhereInTheHistory) {
  openTop(keypad, kPandoraLine);
  // Having chosen the Pandora row is not enough; the options row itself must be among the chosen
  // ones.
  EXPECT_FALSE(streamer.isInPandoraOptions(keypad));
  StreamContext& level = keypad.pushContext();
  level.addStartChoice(MenuItem(1, "Pandora Options", &streamer), 1);
  level.selectedItem(0);
  // Pushes one more level, so the options row now lies above the current one and is found only by
  // looking back through the history.
  keypad.pushContext();
  EXPECT_TRUE(streamer.isInPandoraOptions(keypad));
}

TEST_F(StreamerTest, AccountChecksOnlyForPandoraAndSiriusXM) {
  // Status 0 means the account is fine and 1 that it is not. The status is stored under a
  // BC_SERVICE code but asked for by StreamSource, so the check has to translate between the two
  // numberings.
  streamer.module.acctStatus(BC_SERVICE_PANDORA, 0);
  streamer.module.acctStatus(BC_SERVICE_SIRIUSXM, 1);
  EXPECT_TRUE(streamer.isAccountOk(StreamSource_Pandora));
  EXPECT_FALSE(streamer.isAccountOk(StreamSource_SiriusXM));
  // Asking about any other source ends the process, hence the child. TuneIn is source 10, the
  // number the message must show.
  ChildResult other = runInChild([this] { streamer.isAccountOk(StreamSource_TuneIn); });
  EXPECT_NE(other.signal, 0);
  EXPECT_NE(other.err.find("Invalid mode 10"), std::string::npos) << other.err;
}
