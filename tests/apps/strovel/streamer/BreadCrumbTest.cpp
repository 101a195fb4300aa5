// Breadcrumb texts: the text of a history byte for byte, the parse of stored
// texts (damaged ones give nothing), the top-menu row that follows the main
// menu's order, and the Streamer's now-playing history behind them.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "BcReg.h"
#include "BreadCrumb.h"
#include "DebugStreamCapture.h"
#include "StreamerEvent.h"
#include "StreamerTestKit.h"

namespace {

BreadCrumbList parsed(const std::string& text) {
  BreadCrumbList out;
  BREADCRUMB_Parse(text, out);
  return out;
}

}  // namespace

class BreadCrumbTest : public StreamerFixture {};

TEST_F(BreadCrumbTest, PackWritesTheHistoryByteForByte) {
  struct Case {
    const char* name;
    std::function<void(StreamSession&)> build;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"top menu only", [&](StreamSession& s) { openTop(s, kPandoraLine); }, "0]"},
      {"two levels: the play id of the top menu's row",
       [&](StreamSession& s) {
         openTop(s, kPandoraLine);
         s.currentContext().selectedItem(kPandoraLine).setUid("x9");
         openModuleList(s, {{"Jazz", "j1"}});
       },
       "7]pid=x9"},
      {"a station below Pandora",
       [&](StreamSession& s) {
         openTop(s, kPandoraLine);
         openModuleList(s, {{"Rock", "ST41"}, {"Soul", "ST42"}}, 1);
         openModuleList(s, {});
       },
       "7]4a3:pid=ST42"},
      {"a TuneIn search result",
       [&](StreamSession& s) {
         openTop(s, kTuneInLine);
         StreamContext& search = s.pushContext();
         search.addStartChoice(MenuItem(0x1a, "Search", &streamer), 0x1a);
         search.selectedItem(0);
         openModuleList(s, {{"Radio", "u77"}}, 0);
         openModuleList(s, {});
       },
       "a]b84:bb1a:pid=u77"},
      {"ids in hex without padding, checksums padded",
       [&](StreamSession& s) {
         openTop(s, kPandoraLine);
         StreamContext& level = s.pushContext();
         level.addStartChoice(MenuItem(0, "aD", &streamer), 0);
         level.addStartChoice(MenuItem(255, "aD", &streamer), 255);
         level.selectedItem(0);
         StreamContext& next = s.pushContext();
         next.addStartChoice(MenuItem(255, "aD", &streamer), 255);
         next.selectedItem(0);
         openModuleList(s, {{"x", "p"}}, 0);
         openModuleList(s, {});
       },
       "7]4a3:0a0:0aff:pid=p"},
      {"levels below a top menu without a chosen row: no path",
       [&](StreamSession& s) {
         openTop(s);
         openModuleList(s, {{"Local Radio", "tunein-1"}}, 0);
         openModuleList(s, {});
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamSession history("history", streamer);
    c.build(history);
    EXPECT_EQ(BREADCRUMB_Pack(history), c.text);
  }
}

TEST(BreadCrumbParseTest, WellFormedTextsGiveTheirElements) {
  const BreadCrumbList station = {{0, 7, ""}, {0x4a, 3, ""}, {0, 0, "ST42"}};
  EXPECT_EQ(parsed("7]4a3:pid=ST42"), station);
  // Without a play id the parse stops where the text ends.
  const BreadCrumbList search = {{0, 10, ""}, {0xb8, 4, ""}, {0xbb, 0x1a, ""}};
  EXPECT_EQ(parsed("a]b84:bb1a:"), search);
  // The play id runs to the end, ":" included, and may be empty.
  const BreadCrumbList colon = {{0, 7, ""}, {0, 0, "a:b:"}};
  EXPECT_EQ(parsed("7]pid=a:b:"), colon);
  const BreadCrumbList emptyPid = {{0, 7, ""}, {0, 0, ""}};
  EXPECT_EQ(parsed("7]pid="), emptyPid);
  const BreadCrumbList topOnly = {{0, 0, ""}};
  EXPECT_EQ(parsed("0]"), topOnly);
  const BreadCrumbList upper = {{0, 0xb, ""}, {0xab, 0xcd, ""}};
  EXPECT_EQ(parsed("B]ABCD:"), upper);
}

TEST(BreadCrumbParseTest, DamagedTextsGiveNothing) {
  const char* damaged[] = {
      "",                // nothing stored
      "7",               // no "]"
      "]4a3:",           // no mode
      "zz]",             // mode not hex
      "80000000]",       // mode beyond an int
      "7]4a3",           // last element without its ":"
      "7]4a:",           // checksum without an id
      "7]4:",            // one checksum digit
      "7]4g3:",          // checksum not hex
      "7]4a3x:pid=1",    // id not hex
      "7]4a180000000:",  // id beyond an int
      "7]4a3::",         // empty element
      "7]4a3:pi=1",      // a play id mark misspelt
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    BreadCrumbList out = {{1, 2, "left over"}};
    EXPECT_FALSE(BREADCRUMB_Parse(text, out));
    EXPECT_TRUE(out.empty());
  }
}

TEST(BreadCrumbParseTest, ElementsPrintForTheWalkLog) {
  std::ostringstream line;
  line << StreamerPair{0x4a, 12, "ST42"};
  EXPECT_EQ(line.str(), "id: 12   cs: 4a   pid: ST42");
  const BreadCrumbItem item{0xbb, 0x1a, ""};
  EXPECT_EQ(item.checksum(), 0xbb);
  EXPECT_EQ(item.id(), 0x1a);
  EXPECT_FALSE(item.hasPlayId());
}

TEST_F(BreadCrumbTest, UnpackFollowsTheProvidersCurrentTopMenuRow) {
  struct Case {
    const char* selection;
    const char* text;
    BreadCrumbList expected;
    bool rewritten;
  };
  const std::vector<Case> cases = {
      // Pandora first, Party shown: its row is still 3.
      {"Pandora:TuneIn:", "7]4a3:pid=ST42", {{0, 7, ""}, {0x4a, 3, ""}, {0, 0, "ST42"}}, true},
      {"TuneIn:SiriusXM:Pandora:",
       "7]4a3:pid=ST42",
       {{0, 7, ""}, {0x4a, 5, ""}, {0, 0, "ST42"}},
       true},
      // A provider no longer in the top menu keeps the stored id.
      {"TuneIn:", "7]4a3:pid=ST42", {{0, 7, ""}, {0x4a, 3, ""}, {0, 0, "ST42"}}, false},
      // Two levels: no menu element, nothing to rewrite.
      {"TuneIn:SiriusXM:Pandora:", "7]pid=x9", {{0, 7, ""}, {0, 0, "x9"}}, false},
      {"SiriusXM:vTuner:Pandora:TuneIn:",
       "a]b84:bb1a:",
       {{0, 10, ""}, {0xb8, 6, ""}, {0xbb, 0x1a, ""}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.selection) + " " + c.text);
    std::string selection = c.selection;
    menu.setSelected(selection);
    StreamCapture log(cstreamer);
    BreadCrumbList out;
    streamer.unpackBreadCrumbs(c.text, out);
    EXPECT_EQ(out, c.expected);
    const std::string lines = log.finish();
    EXPECT_EQ(lines.find(std::string(" original breadcrumb: ") + c.text) != std::string::npos,
              c.rewritten)
        << lines;
  }
  std::string selection = "TuneIn:SiriusXM:Pandora:";
  menu.setSelected(selection);
  StreamCapture log(cstreamer);
  BreadCrumbList out;
  streamer.unpackBreadCrumbs("7]4a3:pid=ST42", out);
  EXPECT_NE(log.finish().find(" new top menu breadcrumb: 7]4a5:pid=ST42"), std::string::npos);
}

TEST_F(BreadCrumbTest, ADamagedStoredTextGivesNothingAndOneLogLine) {
  for (const char* text : {"", "7]4a3", "garbage", "7]zz1:pid=1"}) {
    SCOPED_TRACE(text);
    StreamCapture log(cstreamer);
    BreadCrumbList out = {{1, 1, "old"}};
    streamer.unpackBreadCrumbs(text, out);
    EXPECT_TRUE(out.empty());
    const std::string lines = log.finish();
    size_t count = 0;
    for (char c : lines) count += c == '\n';
    EXPECT_EQ(count, 2u) << lines;  // the line, and the capture's closing end of line
    EXPECT_NE(lines.find("damaged breadcrumb"), std::string::npos);
  }
}

TEST_F(BreadCrumbTest, NowPlayingHistoryPacksAndFollowsThePlayId) {
  openTop(keypad, kPandoraLine);
  openModuleList(keypad, {{"Rock", "ST41"}, {"Soul", "ST42"}}, 1);
  openModuleList(keypad, {});
  streamer.nowPlayingSession(keypad);
  EXPECT_EQ(streamer.breadCrumbs(), "7]4a3:pid=ST42");
  EXPECT_EQ(streamer.getNowPlayingSession().contextCount(), 3u);
  EXPECT_EQ(streamer.nowPlayingParentTitle(), "Pandora");

  // The same play id twice packs once.
  StreamCapture log(cstreamer);
  streamer.curPlayId("ST43");
  streamer.curPlayId("ST43");
  const std::string lines = log.finish();
  size_t packs = 0;
  for (size_t at = 0; (at = lines.find("breadcrumb: ", at)) != std::string::npos; ++at) ++packs;
  EXPECT_EQ(packs, 1u) << lines;
  // An empty id, or a history at its top, changes nothing.
  streamer.curPlayId("");
  EXPECT_EQ(streamer.breadCrumbs(), "7]4a3:pid=ST42");
}

// A restore by URL starts the keypad's history and the now-playing one
// again from the top menu; the keypad's Back then takes over the cleared
// now-playing history, and the restore's walk goes on below it. Whatever the
// keys, the history packs without stopping the program, and no breadcrumb
// of the stream before the restore stays behind to be stored with it.
TEST_F(BreadCrumbTest, AHistoryClearedByARestoreByUrlLeavesNoPathBehind) {
  openTop(keypad, kPandoraLine);
  openModuleList(keypad, {{"Rock", "ST41"}, {"Soul", "ST42"}}, 1);
  openModuleList(keypad, {});
  streamer.nowPlayingSession(keypad);
  ASSERT_EQ(streamer.breadCrumbs(), "7]4a3:pid=ST42");

  StreamerRestoreObject byUrl;
  byUrl.mode = ProviderMode_TuneIn;
  byUrl.title = "Harbour FM";
  byUrl.url = "http://radio.example/harbour";
  byUrl.mimeType = 3;
  byUrl.useUrl = true;
  streamer.restore(byUrl, keypad);
  EXPECT_EQ(streamer.breadCrumbs(), "");

  // Back: the keypad takes over the now-playing history, cleared; the walk
  // then opens levels below its top menu and the now-playing history
  // follows them.
  keypad.copyContextList(streamer.getNowPlayingSession());
  openModuleList(keypad, {{"Local Radio", "tunein-1"}}, 0);
  openModuleList(keypad, {});
  streamer.nowPlayingSession(keypad);
  EXPECT_EQ(streamer.breadCrumbs(), "");
  EXPECT_EQ(streamer.getNowPlayingSession().contextCount(), 3u);
}

// Two keypads hold their own copies of one list; the module moves from one
// station to the next. Each copy marks only the station the module plays;
// rows without a play id (the top menu's) keep their marks. A session the
// Streamer no longer knows is left as it is.
TEST_F(BreadCrumbTest, EveryCopyOfAListMarksOnlyThePlayingStation) {
  StreamSession other("UI:0:3:6", streamer);
  for (StreamSession* session : {&keypad, &other}) {
    streamer.addClientSession(*session);
    openTop(*session, kPandoraLine);
    session->currentContext().curPlayId(static_cast<unsigned>(kPandoraLine + 1));
    openModuleList(*session, {{"Rock", "ST41"}, {"Soul", "ST42"}, {"Jazz", "ST43"}}, 0);
  }
  keypad.currentContext().curPlayId("ST41");
  openModuleList(keypad, {});
  streamer.nowPlayingSession(keypad);
  // What the module's view marked in the other copy stays until the module
  // plays something else.
  other.currentContext().curPlayId("ST41");

  auto playing = [](StreamSession& session, size_t level) {
    std::vector<MenuItem> rows;
    (session.begin() + static_cast<long>(level))->getChoiceList(rows);
    std::string marked;
    for (const MenuItem& row : rows)
      if (row.isActive()) marked += row.description() + ";";
    return marked;
  };
  for (const char* pid : {"ST42", "ST43"}) {
    SCOPED_TRACE(pid);
    streamer.curPlayId(pid);
    const std::string station = pid == std::string("ST42") ? "Soul;" : "Jazz;";
    EXPECT_EQ(playing(keypad, 1), station);
    EXPECT_EQ(playing(other, 1), station);
    EXPECT_EQ(playing(streamer.getNowPlayingSession(), 1), station);
    EXPECT_EQ(playing(other, 0), "Pandora;");
  }
  streamer.removeClientSession(other);
  streamer.curPlayId("ST41");
  EXPECT_EQ(playing(keypad, 1), "Rock;");
  EXPECT_EQ(playing(other, 1), "Jazz;");
  streamer.removeClientSession(keypad);
}

TEST_F(BreadCrumbTest, ReconcileSelectsTheRowTheModulePlaysByItsChannelText) {
  const auto modulePlays = [&](const std::string& pid, const std::string& channel) {
    for (const std::string& xml :
         {"<view id=\"status\"><icon id=\"curPlayId\" text=\"" + pid + "\">x</icon></view>",
          "<view id=\"play\"><text id=\"channel\">" + channel + "</text></view>"}) {
      BcCmd view;
      view.setType(BC_CMD_LONG_WRITE);
      view.setReg(BC_REG_DRC);
      view.setData(xml.data(), xml.size());
      ASSERT_TRUE(streamer.module.processXml(view));
    }
  };
  openTop(keypad, kPandoraLine);
  openModuleList(keypad, {{"Rock", "ST41"}, {"Soul", "ST42"}}, 0);
  openModuleList(keypad, {});
  streamer.nowPlayingSession(keypad);
  EXPECT_EQ(streamer.breadCrumbs(), "7]4a3:pid=ST41");

  // The module moved on to the next station (Next key).
  modulePlays("ST42", "Soul");
  streamer.curPlayId("ST42");
  EXPECT_EQ(streamer.breadCrumbs(), "7]4a3:pid=ST42");

  // A channel that is not among the rows leaves the history as it was.
  modulePlays("ST99", "Blues");
  StreamCapture log(cstreamer);
  streamer.curPlayId("ST99");
  EXPECT_EQ(streamer.breadCrumbs(), "7]4a3:pid=ST42");
  EXPECT_NE(log.finish().find(" -- could not find \"Blues\" in menu choices"), std::string::npos);
}

TEST_F(BreadCrumbTest, ClearingBroadcastsOnceAndOnlyWhenThereWasABreadcrumb) {
  RecordingMachine& proxy = registeredMachine("StreamerTest:proxy");
  proxy.drain();
  streamer.subscribe(proxy.name());
  tree.set(QVPath("6.3.7.10"), std::string("7]pid=x9"), false);

  streamer.clearBreadCrumbs();  // nothing packed yet
  EXPECT_TRUE(proxy.drain().empty());
  EXPECT_EQ(tree.text("6.3.7.10"), "7]pid=x9");

  openTop(keypad, kPandoraLine);
  openModuleList(keypad, {{"Jazz", "x9"}}, 0);
  streamer.nowPlayingSession(keypad);
  streamer.clearBreadCrumbs();
  streamer.clearBreadCrumbs();
  const std::vector<Msg> sent = proxy.drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, StreamerEvent::BreadCrumbChange);
  EXPECT_EQ(sent[0].d1, 0);
  EXPECT_EQ(sent[0].sData, "");
  EXPECT_EQ(streamer.breadCrumbs(), "");
  EXPECT_EQ(tree.text("6.3.7.10"), "");
}

TEST_F(BreadCrumbTest, SelectNowPlayingItemStepsTheHistory) {
  EXPECT_FALSE(streamer.selectNowPlayingItem(1));  // no history
  openTop(keypad, kPandoraLine);
  openModuleList(keypad, {{"Rock", "1"}, {"Soul", "2"}, {"Funk", "3"}}, 1);
  openModuleList(keypad, {});
  streamer.nowPlayingSession(keypad);
  StreamSession& history = streamer.getNowPlayingSession();

  EXPECT_FALSE(streamer.selectNowPlayingItem(3));  // selected id 2 is below 3
  EXPECT_EQ(history.contextCount(), 3u);
  EXPECT_TRUE(streamer.selectNowPlayingItem(2));
  EXPECT_EQ(history.contextCount(), 3u);
  EXPECT_EQ((history.end() - 2)->startChoice(), 2u);
}
