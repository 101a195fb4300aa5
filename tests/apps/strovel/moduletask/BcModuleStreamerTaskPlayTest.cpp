// Play controls and play options against the simulated module: the keys
// each control sends, Stop ending on the module's play change, the rating
// and option choice through the module's options list, and Pandora's
// options menu.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ModuleTaskFlow.h"
#include "StreamerUtil.h"

using namespace flow;

namespace {

using Keys = std::vector<std::string>;

// A control ends once the module has answered it: the module answers in
// order, and a Device Status read follows the control's keys.
const char* const kStatusRead = "FR reg 17 [00 00]";

Keys answered(Keys keys) {
  keys.push_back(kStatusRead);
  return keys;
}

TEST_F(ModuleTaskFlowTest, EachControlSendsItsKeysAndEndsTheTask) {
  struct Case {
    uint32_t code;
    int providerMode;
    Keys keys;
  };
  const Case cases[] = {
      {StreamerControl_None, ProviderMode_None, {}},
      {StreamerControl_PlayPause, ProviderMode_None, {"b3"}},
      {StreamerControl_Stop, ProviderMode_None, {"b2"}},
      {StreamerControl_Pause, ProviderMode_Pandora, {"b3"}},
      // A radio stream without a pause key is muted instead.
      {StreamerControl_Pause, ProviderMode_TuneIn, {"c8 31"}},
      {StreamerControl_Next, ProviderMode_None, {"b0", "c8 30"}},
      {StreamerControl_MuteOff, ProviderMode_None, {"c8 30"}},
      {StreamerControl_MuteOn, ProviderMode_None, {"c8 31"}},
      {StreamerControl_MuteToggle, ProviderMode_None, {"f1"}},
      {StreamerControl_ShuffleOn, ProviderMode_None, {"c7 31"}},
      {StreamerControl_ShuffleOff, ProviderMode_None, {"c7 30"}},
      {StreamerControl_ShuffleToggle, ProviderMode_None, {"dc"}},
      {StreamerControl_RepeatAll, ProviderMode_None, {"c6 41"}},
      {StreamerControl_RepeatSingle, ProviderMode_None, {"c6 52"}},
      {StreamerControl_RepeatOff, ProviderMode_None, {"c6 4e"}},
      {StreamerControl_RepeatToggle, ProviderMode_None, {"c0"}},
      // Codes a keypad or a QIO client may send that are no controls.
      {9, ProviderMode_None, {}},
      {14, ProviderMode_None, {}},
      {22, ProviderMode_None, {}},
      {0xffffffffu, ProviderMode_None, {}},
  };
  for (const Case& c : cases) {
    record.providerMode = c.providerMode;
    size_t from = sent();
    ASSERT_TRUE(runTask(Type::SendControl, keypad_, c.code)) << c.code;
    if (c.keys.empty()) {
      EXPECT_TRUE(quietSince(from)) << c.code;
    } else {
      EXPECT_EQ(sentAtLeast(from, c.keys.size() + 1), answered(c.keys)) << c.code;
    }
  }
  EXPECT_TRUE(logged("Invalid Control Command 22, refused"));
}

// The skip keys leave the module muted; the mute-off key follows a second
// later, and its answer ends the task. The loop goes on meanwhile: the module's news
// reaches the subscribers, while a control queued then waits for the task.
TEST_F(ModuleTaskFlowTest, PreviousWaitsASecondBeforeTheMuteOffKeyWithoutHoldingTheLoop) {
  const size_t from = sent();
  queue(Type::SendControl, keypad_, StreamerControl_Previous);
  run();
  EXPECT_EQ(sentAtLeast(from, 1), Keys{"b1"});
  ASSERT_TRUE(task().paused());

  proc_->post(Msg(StreamerEvent::SongChange, 0, 0));
  queue(Type::SendControl, keypad_, StreamerControl_MuteOn);
  clockTicks(Task::kPauseTicks - 1);
  const std::vector<int> news = ui_.events();
  EXPECT_NE(std::find(news.begin(), news.end(), StreamerEvent::SongChange), news.end());
  EXPECT_TRUE(quietSince(from + 1));
  EXPECT_TRUE(task().paused());
  EXPECT_EQ(proc_->queuedTasks(), 1u);

  clockTicks(1);
  ASSERT_TRUE(serveUntil([&] { return idle(); }));
  EXPECT_EQ(sentAtLeast(from, 5), (Keys{"b1", "c8 30", kStatusRead, "c8 31", kStatusRead}));
}

// What the module answers to a control reaches no later task: the zone's
// stop is answered before the restore's Stop looks at what plays, so the
// restore's finds the module stopped and sends nothing, and nothing of the
// first stop's answer is taken for its own.
TEST_F(ModuleTaskFlowTest, AControlsAnswerIsNotTakenByTheNextTask) {
  playPandoraStation();
  const size_t from = sent();
  queue(Type::SendControl, keypad_, StreamerControl_Stop);
  queue(Type::Stop, keypad_);
  run();
  ASSERT_TRUE(serveUntil([&] { return idle() && proc_->queuedTasks() == 0; }));
  EXPECT_TRUE(quietSince(from + 2));
  EXPECT_EQ(sentSince(from), (Keys{"b2", kStatusRead}));
  EXPECT_TRUE(module_->isPlayEmpty());
}

// The status read behind a control's keys is the control's own. Its answer
// lost on the link, the read is asked again after a short bound and the
// control ends on that answer, not at its task's time-out, with what is
// queued behind it; its request tells that the module answered. A module
// that answers none of the asks ends the control when the read is given
// up, without that word.
TEST_F(ModuleTaskFlowTest, AControlWhoseStatusAnswerIsLostEndsOnTheReadAskedAgain) {
  for (int lost : {1, BcReadTickets::kMaxAsks}) {
    SCOPED_TRACE(std::to_string(lost) + " answers lost");
    playPandoraStation();
    for (int answer = 0; answer < lost; ++answer) command("lose read 17");
    const size_t from = sent();
    const StreamerTask stop(Type::SendControl, &streamer(), &keypad_, kReqId, StreamerControl_Stop,
                            0, "", "");
    proc_->queueTask(stop);
    queue(Type::SendControl, keypad_, StreamerControl_MuteOn);
    run();
    settle();
    EXPECT_EQ(sentSince(from), (Keys{"b2", kStatusRead}));
    EXPECT_EQ(task().type(), Type::SendControl);
    EXPECT_EQ(proc_->queuedTasks(), 1u) << "the next waits for the stop's answer";
    clockTicks(BcReadTickets::kAskAgainTicks * lost);
    ASSERT_TRUE(serveUntil([&] { return idle() && proc_->queuedTasks() == 0; }));
    EXPECT_EQ(stop.request().moduleAnswered(), lost < BcReadTickets::kMaxAsks);
    Keys expected{"b2"};
    for (int ask = 0; ask < std::min(lost + 1, BcReadTickets::kMaxAsks); ++ask)
      expected.push_back(kStatusRead);
    expected.push_back("c8 31");
    expected.push_back(kStatusRead);
    EXPECT_EQ(sentAtLeast(from, expected.size()), expected);
    EXPECT_FALSE(logged("TASK T/O"));
  }
}

TEST_F(ModuleTaskFlowTest, StopSendsItsKeyOnlyWhilePlayingAndEndsOnThePlayChange) {
  module_->drcCmdHome();
  ASSERT_TRUE(serveUntil([&] { return module_->isPlayEmpty(); }));
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::Stop, keypad_));
  EXPECT_TRUE(quietSince(from));

  playPandoraStation();
  from = sent();
  ASSERT_TRUE(runTask(Type::Stop, keypad_));
  EXPECT_EQ(sentAtLeast(from, 1), Keys{"b2"});
  EXPECT_TRUE(module_->isPlayEmpty());
  EXPECT_TRUE(logged("===== TASK DONE   [UI:0:1:81]  Stop"));
}

TEST_F(ModuleTaskFlowTest, RatingAPandoraTrackChoosesItsOptionOnTheModule) {
  record.providerMode = ProviderMode_Pandora;
  playPandoraStation();
  size_t from = sent();
  // Opens the options, scrolls two lines to the option, chooses it; the
  // module's message ends the task.
  ASSERT_TRUE(runTask(Type::PlayOptsRateTrack, keypad_, Task::kRatingLike));
  EXPECT_EQ(sentAtLeast(from, 5), (Keys{"27", "22", "02", "1e", "27"}));
  EXPECT_EQ(task().msgView().text(), "Pandora will play more music like this");

  // Other services: TuneIn's favourites flow (its Dislike key removes the
  // favourite), or nothing at all.
  for (const auto& [mode, keys] :
       {std::pair<int, Keys>{ProviderMode_TuneIn, {"2e"}}, {ProviderMode_VTuner, {}}}) {
    record.providerMode = mode;
    from = sent();
    ASSERT_TRUE(runTask(Type::PlayOptsRateTrack, keypad_, Task::kRatingDislike)) << mode;
    if (keys.empty()) {
      EXPECT_TRUE(quietSince(from)) << mode;
    } else {
      EXPECT_EQ(sentAtLeast(from, keys.size()), keys) << mode;
    }
  }
}

TEST_F(ModuleTaskFlowTest, ChoosingAPlayOption) {
  record.providerMode = ProviderMode_Pandora;
  playPandoraStation();
  // Rename goes on in its own screen: the task ends with the choosing key.
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::SelectPlayOption, keypad_, 0, "Rename Station"));
  EXPECT_EQ(sentAtLeast(from, 3), (Keys{"27", "28", "27"}));

  // An option the module's list lacks (its texts may be translated) ends
  // the task with one line, after the key that opened the list.
  module_->drcCmdHome();
  playPandoraStation();
  from = sent();
  ASSERT_TRUE(runTask(Type::SelectPlayOption, keypad_, 0, "Delete Station"));
  EXPECT_EQ(sentAtLeast(from, 1), Keys{"27"});
  EXPECT_TRUE(logged("Could not find Option Menu Item \"Delete Station\""));

  // Outside Pandora nothing is sent.
  record.providerMode = ProviderMode_TuneIn;
  from = sent();
  ASSERT_TRUE(runTask(Type::SelectPlayOption, keypad_, 0, "Rename Station"));
  EXPECT_TRUE(quietSince(from));
}

TEST_F(ModuleTaskFlowTest, TheOptionsMenuNeedsThePandoraPlayView) {
  // The now-playing session: the station chosen, an empty level below it.
  nowPlaying_.topContext().addStartChoice(MenuItem(0, "Jazz Radio", &streamer()), -1);
  nowPlaying_.topContext().selectedItem(0);
  nowPlaying_.pushContext();

  record.providerMode = ProviderMode_Pandora;
  playPandoraStation();
  module_->drcCmdInformation();
  ASSERT_TRUE(serveUntil([&] { return module_->isBrowseView(); }));
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::OptionsMenu, keypad_, 0, "options"));
  EXPECT_EQ(sentAtLeast(from, 1), Keys{"ba"});
  EXPECT_EQ(seams().stationNames, std::vector<std::string>{"Jazz Radio"});
  EXPECT_EQ(optionsMenu_.selections, 1);
  ASSERT_GE(keypad_.contextCount(), 2u);
  EXPECT_EQ(keypad_.begin()[1].selected().description(), "Pandora Options");
  EXPECT_TRUE(ui_.received.empty());

  // The now-playing level holds rows: not available.
  nowPlaying_.currentContext().addStartChoice(MenuItem(0, "Row", &streamer()), -1);
  from = sent();
  ASSERT_TRUE(runTask(Type::OptionsMenu, keypad_));
  expectReply(ui_, StreamerEvent::SelectItemStatus, Task::kStatusNotAvailable);
  EXPECT_TRUE(quietSince(from));

  // A radio stream has no options menu.
  ui_.received.clear();
  module_->drcCmdGoTo(BC_CBID_VTUNER);
  module_->drcCmdRightArrow();
  module_->setCurrentServiceId(BC_CBID_VTUNER);
  module_->drcCmdInformation();
  ASSERT_TRUE(serveUntil([&] { return module_->isPlayView() && module_->isPlaying(); }));
  settle();
  ASSERT_TRUE(runTask(Type::OptionsMenu, keypad_));
  expectReply(ui_, StreamerEvent::SelectItemStatus, Task::kStatusNotAvailable);
  EXPECT_EQ(optionsMenu_.selections, 1);
}

TEST_F(ModuleTaskFlowTest, AnUnansweredMediaServerBrowseIsSourceError106) {
  // A selection in the media server's lists: its top list answers no sort
  // capabilities, any other must.
  struct Case {
    const char* screen;
    const char* caps;
    bool error;
  };
  const Case cases[] = {
      {"102.1", "", false},
      {"102.2", "", true},
      {"102.2", "dc:title", false},
  };
  MXServerError& error = task().serviceScreens().serverError;
  std::string shown;
  for (const Case& c : cases) {
    error.setErrorText("");
    std::string view = std::string("<view id=\"browse\"><text id=\"scrid\">") + c.screen +
                       "</text><text id=\"cbid\">4</text><text id=\"line0\" flag=\"s\">Music</text>"
                       "</view>";
    ASSERT_TRUE(module_->processXml(
        BcCmd(BC_CMD_LONG_WRITE, BC_REG_DRC, view.data(), static_cast<int>(view.size()))));
    keypad_.popToTop();
    keypad_.pushContext();
    task().assign(Type::SelectAbsoluteItem, &keypad_, kReqId, &streamer(), 0, 0, "", "");
    task().processUPnPGetSortCaps(c.caps);
    EXPECT_EQ(!error.info(keypad_).empty(), c.error) << c.screen << " " << c.caps;
    if (c.error) shown = error.info(keypad_);
    if (!c.error) task().taskDone();
    run();
  }
  EXPECT_EQ(shown,
            "Error 106\r\nUnable to communicate with Server. Please check network settings and "
            "try again.");
}

}  // namespace
