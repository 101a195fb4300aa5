/*
 * Feeds hand-written XML messages directly to the module's processXml, without a link or
 * simulator, and checks what the cache and its queries then give. A view replaces the cached view
 * of its kind, an update patches it, and the state before the change stays readable as the
 * previous view. A subclass records which hooks ran and in what order. Each test starts with a new
 * module, but messages within a test build on each other, so their order matters. A message that
 * is refused must leave the cache, the snapshots and the hooks untouched.
 */
#include "BcModule.h"

#include <gtest/gtest.h>

#include <sstream>

#include "BcViewTestSupport.h"
#include "DebugStreamCapture.h"

namespace {

// There is no shuffle icon here, so the shuffle mode read from this view shows the default.
const char kStatusView[] =
    "<view id=\"status\"><icon id=\"play\">play</icon><icon id=\"repeat\" text=\"all\">repeat</icon>"
    "<value id=\"listpos\" max=\"20\">3</value></view>";
// Carries a play time and a track, so it serves both as a time update for the raw text test and as
// a patch of a cached play view.
const char kPlayUpdate[] = "<update id=\"play\"><value id=\"timep\">125</value><text id=\"track\">Song</text></update>";
// line10 stands before line2, so sorting by number gives another order than the document or a
// plain text sort. The uIDs are mixed the same way, and the "s" flag on line1 marks the selected
// line.
const char kBrowseView[] =
    "<view id=\"browse\"><text id=\"title\">Stations</text><text id=\"scrid\">102</text>"
    "<text id=\"cbid\">26</text><text id=\"line0\">Rock</text><text id=\"line1\" flag=\"s\">Jazz</text>"
    "<text id=\"line10\">Folk</text><text id=\"line2\">Blues</text><text id=\"uID10\">u10</text>"
    "<text id=\"uID2\">u2</text></view>";

// Records the order of the view hooks and what the snapshots held then.
class RecordingModule : public BcModule {
 public:
  void browseViewReceived() override {
    BcModule::browseViewReceived();
    calls += "browse ";
  }
  void msgViewReceived() override {
    BcModule::msgViewReceived();
    calls += "msg ";
  }
  void playViewReceived() override {
    BcModule::playViewReceived();
    // Recording the previous track while the hook runs shows which snapshot belongs to each play
    // element, which could not be seen after the whole message.
    calls += "play(prev track " + prevPlayView().textValue("track") + ") ";
  }
  void statusViewReceived() override {
    BcModule::statusViewReceived();
    calls += "status ";
  }
  std::string calls;
};

class BcModuleViewsTest : public ::testing::Test {
 protected:
  bool process(const std::string& text) { return module_.processXml(drcMessage(text)); }
  // The printed form covers the views, the device name and the USB state, so comparing two dumps
  // tells whether the cache changed.
  std::string dump() const {
    std::ostringstream out;
    out << module_;
    return out.str();
  }
  RecordingModule module_;
};

}  // namespace

TEST_F(BcModuleViewsTest, StatusViewGivesPlayStateModesAndPosition) {
  // This is the view type before any message has arrived; the status view below does not set it.
  EXPECT_EQ(module_.viewType(), BC_VIEW_STATUS);
  ASSERT_TRUE(process(kStatusView));
  EXPECT_TRUE(module_.isPlaying());
  EXPECT_FALSE(module_.isPaused());
  EXPECT_EQ(module_.playState(), "play");
  EXPECT_EQ(module_.repeatMode(), BC_REPEAT_ALL);
  EXPECT_EQ(module_.shuffleMode(), BcShuffleMode::Off);
  EXPECT_EQ(module_.listPosition(), 3u);
  EXPECT_EQ(module_.currentListPos(), 3);
  EXPECT_EQ(module_.listPosMax(), 20);
  EXPECT_FALSE(module_.isBusy());
  EXPECT_EQ(module_.calls, "status ");
  EXPECT_EQ(module_.viewType(), BC_VIEW_STATUS);  // a status view leaves it

  // An update of the list position keeps every other status tag.
  BcCmd update = drcMessage("<update id=\"status\"><value id=\"listpos\" max=\"20\">4</value></update>");
  EXPECT_TRUE(BcModule::isListPosUpdate(update));
  ASSERT_TRUE(module_.processXml(update));
  EXPECT_EQ(module_.listPosition(), 4u);
  EXPECT_EQ(module_.repeatMode(), BC_REPEAT_ALL);
  // A second module that saw only the first message gives the expected snapshot: the previous
  // status view must be the state before the position was patched from 3 to 4.
  BcModule reference;
  reference.processXml(drcMessage(kStatusView));
  EXPECT_EQ(module_.prevStatusView().dump(), reference.data().statusView().dump());
}

// Each case sends a full status view, so icons it leaves out fall back to their defaults instead
// of keeping values from the case before. In the last case the icon's value "norepeat" wins over
// its text "all".
TEST_F(BcModuleViewsTest, PlayModesAndBusy) {
  struct Case {
    const char* icons;
    int repeat;
    int shuffle;
    bool busy;
    const char* playState;
  } cases[] = {
      {"<icon id=\"repeat\" text=\"one\">repeat</icon><icon id=\"shuffle\">off</icon>", BC_REPEAT_SINGLE,
       BcShuffleMode::Off, false, ""},
      {"<icon id=\"shuffle\">shuffle</icon><value id=\"busy\">1</value><icon id=\"play\">pause</icon>",
       BC_REPEAT_OFF, BcShuffleMode::On, true, "pause"},
      {"<icon id=\"repeat\" text=\"all\">norepeat</icon><value id=\"busy\">0</value><icon id=\"play\">empty</icon>",
       BC_REPEAT_OFF, BcShuffleMode::Off, false, "empty"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(process(std::string("<view id=\"status\">") + c.icons + "</view>"));
    EXPECT_EQ(module_.repeatMode(), c.repeat) << c.icons;
    EXPECT_EQ(module_.shuffleMode(), c.shuffle) << c.icons;
    EXPECT_EQ(module_.isBusy(), c.busy) << c.icons;
    EXPECT_EQ(module_.playState(), c.playState) << c.icons;
    EXPECT_EQ(module_.isPaused(), std::string(c.playState) == "pause");
    EXPECT_EQ(module_.isPlayEmpty(), std::string(c.playState) == "empty");
  }
  ASSERT_TRUE(process(
      "<view id=\"status\"><icon id=\"curPlayId\" text=\"id-7\">x</icon><icon id=\"controlPause\">1</icon></view>"));
  // The id is taken from the icon's text attribute, not from its content "x".
  EXPECT_EQ(module_.curPlayId(), "id-7");
  EXPECT_TRUE(module_.isControlPause());
}

TEST_F(BcModuleViewsTest, MissingListPositionIsDefaulted) {
  StreamCapture log(cstrmbc);
  ASSERT_TRUE(process("<view id=\"status\"><icon id=\"play\">play</icon></view>"));
  // Without a position the unsigned query gives 0 while the signed ones give -1, so only the
  // signed ones tell a missing position from a real 0.
  EXPECT_EQ(module_.listPosition(), 0u);
  EXPECT_EQ(module_.currentListPos(), -1);
  EXPECT_EQ(module_.listPosMax(), -1);
  // One complaint is expected for the message and the three queries together.
  EXPECT_EQ(log.finish(), "Unable to find listpos\n\n");

  // A position and maximum that are not numbers give the same defaults as missing ones.
  ASSERT_TRUE(process("<view id=\"status\"><value id=\"listpos\" max=\"many\">first</value></view>"));
  EXPECT_EQ(module_.listPosition(), 0u);
  EXPECT_EQ(module_.currentListPos(), -1);
  EXPECT_EQ(module_.listPosMax(), -1);
}

TEST_F(BcModuleViewsTest, PlayUpdatePatchesThePlayView) {
  ASSERT_TRUE(process("<view id=\"play\"><text id=\"track\">Old</text><text id=\"artist\">Band</text>"
                      "<icon id=\"aart\" url=\"http://a/1.jpg\">on</icon></view>"));
  EXPECT_EQ(module_.viewType(), BC_VIEW_PLAY);
  BcCmd update = drcMessage(kPlayUpdate);
  unsigned time = 0;
  // The time is read from the raw message, before processXml has seen it.
  EXPECT_TRUE(BcModule::parseTimeUpdate(update, time));
  EXPECT_EQ(time, 125u);
  ASSERT_TRUE(module_.processXml(update));
  EXPECT_EQ(module_.track(), "Song");
  // The update did not mention the artist, so it survives the patch.
  EXPECT_EQ(module_.artist(), "Band");
  EXPECT_EQ(module_.album(), "");
  EXPECT_EQ(module_.prevPlayView().textValue("track"), "Old");
  EXPECT_FALSE(BcModule::sameText("track", module_.prevPlayView(), module_.data().playView()));
  EXPECT_TRUE(BcModule::sameText("artist", module_.prevPlayView(), module_.data().playView()));
  // The old view had no time at all, and a tag present on one side only counts as different.
  EXPECT_FALSE(BcModule::sameValue("timep", module_.prevPlayView(), module_.data().playView()));
  EXPECT_TRUE(BcModule::sameIconUrl("aart", module_.prevPlayView(), module_.data().playView()));
  // A tag missing from both views counts as the same.
  EXPECT_TRUE(BcModule::sameIconText("missing", module_.prevPlayView(), module_.data().playView()));
  EXPECT_TRUE(BcModule::sameIconValue("aart", module_.prevPlayView(), module_.data().playView()));

  // A tag in an update replaces the cached tag as a whole: the empty icon loses both its value
  // "on" and its url, rather than keeping the attributes it leaves out.
  ASSERT_TRUE(process("<update id=\"play\"><icon id=\"aart\"/></update>"));
  EXPECT_FALSE(BcModule::sameIconValue("aart", module_.prevPlayView(), module_.data().playView()));
  EXPECT_EQ(module_.data().playView().findIcon("aart").url, "");
}

// These two tests look at the text itself and do not need a well-formed document. A time update
// cut off after its 7 still gives 7, but one cut off inside the tag is refused. Text that is no
// number counts as a time update with time 0. A list position is recognised only in an update, and
// not when another attribute precedes the id.
TEST_F(BcModuleViewsTest, RawTextTests) {
  struct Case {
    const char* text;
    bool isTime;
    unsigned time;
    bool isListPos;
  } cases[] = {
      {kPlayUpdate, true, 125, false},
      {"<view id=\"play\"><value id=\"timep\">125</value></view>", false, 0, false},
      {"<update id=\"play\"><text id=\"track\">Song</text></update>", false, 0, false},
      {"<update id=\"play\"><value id=\"timep\" max=\"300\"> 42 </value></update>", true, 42, false},
      {"<update id=\"play\"><value id=\"timep\">soon</value></update>", true, 0, false},
      {"<update id=\"play\"><value id=\"timep\"", false, 0, false},
      {"<update id=\"play\"><value id=\"timep\">7", true, 7, false},
      {"<update id=\"status\"><value id=\"listpos\">3</value></update>", false, 0, true},
      {"<update id=\"status\"><value max=\"3\" id=\"listpos\">3</value></update>", false, 0, false},
      {"<view id=\"status\"><value id=\"listpos\">3</value></view>", false, 0, false},
  };
  for (const Case& c : cases) {
    // Reset for each case so that a time from the case before cannot pass for a result.
    unsigned time = 0;
    EXPECT_EQ(BcModule::parseTimeUpdate(drcMessage(c.text), time), c.isTime) << c.text;
    EXPECT_EQ(time, c.time) << c.text;
    EXPECT_EQ(BcModule::isListPosUpdate(drcMessage(c.text)), c.isListPos) << c.text;
  }
}

TEST_F(BcModuleViewsTest, BrowseViewQueries) {
  ASSERT_TRUE(process(kBrowseView));
  EXPECT_EQ(module_.viewType(), BC_VIEW_BROWSE);
  EXPECT_TRUE(module_.isBrowseView());
  std::vector<std::string> lines;
  for (const BcTextTag& line : module_.browseLines()) lines.push_back(line.id);
  EXPECT_EQ(lines, (std::vector<std::string>{"line0", "line1", "line2", "line10"}));
  // The index counts places in the sorted list, not line numbers: place 3 holds line10. Place 4 is
  // past the end and gives an empty text.
  EXPECT_EQ(module_.browseLineText(3), "Folk");
  EXPECT_EQ(module_.browseLineAt(2).value, "Blues");
  EXPECT_EQ(module_.browseLineText(4), "");
  // This is the highest number in a line id, 10, and not the count of lines, which is 4.
  EXPECT_EQ(module_.maxBrowseLineNumber(), 10u);
  std::vector<BcTextTag> uids = module_.browseUids();
  ASSERT_EQ(uids.size(), 2u);
  // Unlike the lines, the uIDs keep their document order, so uID10 comes first.
  EXPECT_EQ(uids[0].value, "u10");
  EXPECT_TRUE(module_.hasBrowseUids());
  EXPECT_EQ(module_.selectedLineText(), "Jazz");
  EXPECT_EQ(module_.selectedLine().id, "line1");
  EXPECT_EQ(module_.browseScreenIdText(), "102");
  EXPECT_EQ(module_.browseScreenId(), 102);
  EXPECT_EQ(module_.viewCbid(), BC_CBID_PANDORA);

  BcTextTag found;
  EXPECT_TRUE(module_.findBrowseLine("Blues", found));
  EXPECT_EQ(found.id, "line2");
  found.id = "kept";
  // The whole text must match, so "Jaz" does not find "Jazz", and a failed search leaves the
  // caller's tag as it was.
  EXPECT_FALSE(module_.findBrowseLine("Jaz", found));
  EXPECT_EQ(found.id, "kept");

  // An empty screen id and a cbid that is no number both read as 0, and a view without lines gives
  // 0 and an empty tag.
  ASSERT_TRUE(process("<view id=\"browse\"><text id=\"scrid\"/><text id=\"cbid\">pandora</text></view>"));
  EXPECT_EQ(module_.browseScreenId(), 0);
  EXPECT_EQ(module_.viewCbid(), 0);
  EXPECT_FALSE(module_.hasBrowseUids());
  EXPECT_EQ(module_.maxBrowseLineNumber(), 0u);
  EXPECT_EQ(module_.selectedLine().id, "");
}

TEST_F(BcModuleViewsTest, MsgViewGivesTextAndScreenId) {
  ASSERT_TRUE(process("<view id=\"msg\"><text id=\"line0\">Server</text><text id=\"line1\">Error</text>"
                      "<text id=\"scrid\">79</text></view>"));
  // The lines are joined with a single space.
  EXPECT_EQ(module_.msgView().text(), "Server Error");
  EXPECT_EQ(module_.msgView().screenId(), 79u);
  EXPECT_EQ(module_.viewType(), BC_VIEW_MSG);
  EXPECT_TRUE(module_.isMsgView());

  ASSERT_TRUE(process("<view id=\"msg\"><text id=\"line0\">Options</text><text id=\"scrid\">253</text></view>"));
  // Screen id 253 puts a fixed text in place of the line "Options".
  EXPECT_EQ(module_.msgView().text(), "Pandora Options Menu is not available at this time.");

  // An update patches the cached message and rebuilds it.
  ASSERT_TRUE(process("<update id=\"msg\"><text id=\"scrid\">80</text><text id=\"line1\">down</text></update>"));
  // Only the shown text had been replaced; the tag line0 still held "Options". With screen id 80
  // the text is built from the lines again, now with line1 from the update.
  EXPECT_EQ(module_.msgView().text(), "Options down");
  EXPECT_EQ(module_.msgView().screenId(), 80u);
}

TEST_F(BcModuleViewsTest, ElementsOfOneMessageInDocumentOrder) {
  ASSERT_TRUE(process("<view id=\"play\"><text id=\"track\">One</text></view>"));
  module_.calls.clear();
  ASSERT_TRUE(process(std::string(kBrowseView) + kStatusView));
  EXPECT_EQ(module_.calls, "browse status ");
  // A message without a play element takes no play snapshot: the previous play view is still the
  // empty one from before "One".
  EXPECT_EQ(module_.prevPlayView().dump(), "");
  EXPECT_TRUE(module_.isPlaying());
  EXPECT_EQ(module_.browseLineText(0), "Rock");

  module_.calls.clear();
  ASSERT_TRUE(process("<update id=\"play\"><text id=\"track\">Two</text></update>"
                      "<update id=\"play\"><text id=\"track\">Three</text></update>"
                      "<view id=\"config\"><text id=\"a\">b</text></view>"));
  // Each update takes its own snapshot, so the second hook sees "Two" and not the "One" from
  // before the message. The config view calls none of the recorded hooks.
  EXPECT_EQ(module_.calls, "play(prev track One) play(prev track Two) ");
  EXPECT_EQ(module_.prevPlayView().textValue("track"), "Two");
  EXPECT_EQ(module_.track(), "Three");
  EXPECT_EQ(module_.viewType(), BC_VIEW_PLAY);  // a config view leaves it
}

TEST_F(BcModuleViewsTest, RejectedMessagesLeaveTheCache) {
  ASSERT_TRUE(process(std::string(kStatusView) + kBrowseView));
  const std::string before = dump();
  // The repeated empty elements alone reach the markup limit, and the enclosing update tags take
  // the text past it.
  std::string tooMuchMarkup = "<update id=\"status\">";
  for (size_t i = 0; i < BcModule::kMaxXmlMarkup; ++i) tooMuchMarkup += "<v/>";
  tooMuchMarkup += "</update>";
  // As deep as a packet can nest elements.
  std::string deep(BC_CMD_MAX_LONG_DATA / 3 * 3, ' ');
  for (size_t i = 0; i < deep.size(); i += 3) deep.replace(i, 3, "<a>");
  const std::string drop = "BcModule::processXml()Dropping erroneous xml string\n";
  // Several texts begin with a valid update to position 9 and go wrong only later. They show that
  // a message is accepted or refused as a whole: the good element must not reach the cache or call
  // its hook.
  struct Case {
    std::string text;
    std::string log;
  } cases[] = {
      {"<view id=\"status\"><icon id=\"play\">pau", drop + "<view id=\"status\"><icon id=\"play\">pau\n"},
      {"", drop + "\n"},
      {"just text", drop + "just text\n"},
      {"<update id=\"status\"><value id=\"listpos\">9</value></update><view id=\"nothing\"></view>",
       "BcModule::processXml() unknown veiwType \"10\"\n"},
      {"<view><icon id=\"play\">pause</icon></view>", "BcModule::processXml() unknown veiwType \"10\"\n"},
      {"<update id=\"status\"><value id=\"listpos\">9</value></update><screen id=\"status\"/>",
       "BcModule::processXml(), unknown top tag \"screen\"\n"},
      {"<update id=\"status\"><value id=\"listpos\">9</value><image id=\"x\">1</image></update>",
       "BcModule::drcViewUpdate(), unknown tag \"image\"\n"},
      {"<update id=\"status\">stray<value id=\"listpos\">9</value></update>",
       "BcModule::drcViewUpdate(), unknown tag \"stray\"\n"},
      {"<!-- note --><update id=\"status\"><value id=\"listpos\">9</value></update>",
       "BcModule::processXml(), TiXmlNode \" note \" converts to NULL TiXmlElement.\n"},
      {tooMuchMarkup, drop + tooMuchMarkup + "\n"},
      {deep, drop + deep + "\n"},
  };
  for (const Case& c : cases) {
    StreamCapture log(cbcrx);
    module_.calls.clear();
    EXPECT_FALSE(process(c.text)) << c.text.substr(0, 80);
    EXPECT_EQ(log.finish(), c.log + "\n") << c.text.substr(0, 80);
    EXPECT_EQ(dump(), before) << c.text.substr(0, 80);
    EXPECT_EQ(module_.calls, "");
    // Just one status view was ever accepted, so a snapshot that is not empty would come from a
    // refused message.
    EXPECT_EQ(module_.prevStatusView().dump(), "");
  }
}

TEST_F(BcModuleViewsTest, ServicePlaying) {
  using Test = bool (BcModule::*)() const;
  struct Case {
    Test test;
    int service;
  } cases[] = {{&BcModule::isPlayingAirPlay, BC_CBID_AIRPLAY}, {&BcModule::isPlayingSpotify, BC_CBID_SPOTIFY},
               {&BcModule::isPlayingPartyMode, 29},             {&BcModule::isPlayingVTuner, 3},
               {&BcModule::isPlayingUsb, 1},                    {&BcModule::isPlayingTuneIn, 24},
               {&BcModule::isPlayingSiriusXM, 18},              {&BcModule::isPlayingPandora, 26},
               {&BcModule::isPlayingDlna, 4}};
  for (const Case& c : cases) {
    // The round before ended paused, so play must be set again before the service is tested.
    ASSERT_TRUE(process("<view id=\"status\"><icon id=\"play\">play</icon></view>"));
    module_.setCurrentServiceId(c.service);
    EXPECT_TRUE((module_.*c.test)()) << c.service;
    // Any other service will do: 26, or 24 when 26 itself is under test.
    module_.setCurrentServiceId(c.service == 26 ? 24 : 26);
    EXPECT_FALSE((module_.*c.test)()) << c.service;
    module_.setCurrentServiceId(c.service);
    // With the service unchanged, pausing alone must make the test false.
    ASSERT_TRUE(process("<update id=\"status\"><icon id=\"play\">pause</icon></update>"));
    EXPECT_FALSE((module_.*c.test)()) << c.service;
  }
  EXPECT_FALSE(module_.isPausedPandora());  // paused, on the last service of the table
  module_.setCurrentServiceId(26);
  EXPECT_TRUE(module_.isPausedPandora());
}

TEST_F(BcModuleViewsTest, RegisterValuesAndDump) {
  EXPECT_EQ(dump(), "BcData Views:\n<< All Views are empty >>\nDevice Name: \nUSB Present: No\n");
  BcCmd name;
  // All eight bytes are passed, including the zero and what follows it; the name ends at the first
  // zero byte.
  name.setData("Den\0junk", 8);
  module_.setDeviceNameFromReg(name);
  BcCmd flags;
  // The same value serves three registers: device status and session status keep it as 3, while
  // the USB setter turns it into a yes or no.
  flags.setShortData(0x03, 0);
  module_.setUsbPresentFromReg(flags);
  module_.setDeviceStatusFromReg(flags);
  module_.setAcpSessionFromReg(flags);
  module_.setPlayTime(61);
  EXPECT_EQ(module_.deviceName(), "Den");
  EXPECT_TRUE(module_.usbPresent());
  EXPECT_EQ(module_.deviceStatus(), 3u);
  EXPECT_EQ(module_.acpSessionStatus(), 3u);
  EXPECT_EQ(module_.playTime(), 61u);
  // Of the values set above only the name and the USB state are printed; the statuses and the play
  // time do not show in the dump.
  EXPECT_EQ(dump(), "BcData Views:\n<< All Views are empty >>\nDevice Name: Den\nUSB Present: Yes\n");
}
