// Service restore: reading, saving (whole rows or nothing) and clearing the
// rows, the row built from what plays now, which rows can be restored per
// provider, and the tasks a restore queues.
#include <gtest/gtest.h>

#include <sstream>

#include "BcReg.h"
#include "StreamerEvent.h"
#include "StreamerTestKit.h"

using T = StreamerTaskType;

class StreamerRestoreTest : public StreamerFixture {
 protected:
  void SetUp() override {
    StreamerFixture::SetUp();
    // Status 0 puts the Pandora account in order. Without it no Pandora row counts as restorable,
    // whatever its breadcrumb, and the Pandora cases below would fail.
    streamer.module.acctStatus(BC_SERVICE_PANDORA, 0);
  }
  // Leaves playId, type and rootPath at their defaults; a test that needs a play id sets it
  // afterwards.
  StreamerRestoreObject record(int mode, const std::string& breadCrumbs,
                               const std::string& title = "", const std::string& url = "",
                               int mimeType = 0, bool useUrl = false) {
    StreamerRestoreObject o;
    o.mode = mode;
    o.breadCrumbs = breadCrumbs;
    o.title = title;
    o.url = url;
    o.mimeType = mimeType;
    o.useUrl = useUrl;
    return o;
  }
  // Joins the five leaves of a stored row as title|url|MIME type|breadcrumb|play id, so one
  // comparison covers the whole row. A cleared row reads "||0||".
  std::string row(int mode) {
    const std::string base = "6.3.7.12." + std::to_string(mode) + ".";
    return tree.text(base + "0") + "|" + tree.text(base + "1") + "|" +
           std::to_string(tree.number(base + "2")) + "|" + tree.text(base + "3") + "|" +
           tree.text(base + "4");
  }
  // What the module reports of the current stream.
  void modulePlays(const std::string& title, const std::string& url, const std::string& pid) {
    // The play id goes into the XML as it is, without escaping, so pass plain text only.
    const std::string xml =
        "<view id=\"status\"><icon id=\"curPlayId\" text=\"" + pid + "\">x</icon></view>";
    BcCmd view;
    view.setType(BC_CMD_LONG_WRITE);
    view.setReg(BC_REG_DRC);
    view.setData(xml.data(), xml.size());
    // A failed ASSERT leaves only this helper: the calling test carries on, with title, URL and
    // MIME type not yet reported.
    ASSERT_TRUE(streamer.module.processXml(view));
    for (const auto& reg : {std::make_pair(BC_REG_CURR_STREAM_TITLE, title),
                            std::make_pair(BC_REG_CURR_STREAM_URL, url)}) {
      BcCmd text;
      text.setType(BC_CMD_LONG_WRITE);
      text.setReg(reg.first);
      text.setData(reg.second.data(), reg.second.size());
      streamer.module.processCommand(text);
    }
    BcCmd mime;
    mime.setType(BC_CMD_SHORT_WRITE);
    mime.setReg(BC_REG_CURR_MIME_TYPE);
    // The MIME type is fixed, which is why rows saved from the module's report show 3 in their
    // third leaf.
    const uint8_t type = 3;
    mime.setData(&type, 1);
    streamer.module.processCommand(mime);
  }
};

// The record as the restore log lines show it: a block headed by its name,
// one labelled line per field.
TEST_F(StreamerRestoreTest, TheRecordPrintsAsABlockOfLabelledLines) {
  // Every field gets a value of its own, so a line printed under the wrong label would show.
  StreamerRestoreObject o =
      record(12, "12.18:00.1a:pid=7001", "Harbour FM", "http://radio.example/harbour", 3, true);
  o.playId = "7001";
  o.type = StreamerRestoreObject::kFavoriteType;
  o.rootPath = QVPath("6.3.7.6.0.2");
  std::ostringstream text;
  text << o;
  EXPECT_EQ(text.str(),
            "SystemRestoreObject\n"
            "   mode:        12\n"
            "   mimeType:    3\n"
            "   title:       Harbour FM\n"
            "   url:         http://radio.example/harbour\n"
            "   breadCrumbs: 12.18:00.1a:pid=7001\n"
            "   playId:      7001\n"
            "   type:        favorite\n"
            "   rootPath:    6.3.7.6.0.2\n"
            "   useUrl:      1\n");

  std::ostringstream empty;
  empty << StreamerRestoreObject();
  // The default path's text is taken from QVPath itself, so this check doesn't depend on how an
  // empty path prints.
  EXPECT_EQ(empty.str(),
            "SystemRestoreObject\n   mode:        0\n   mimeType:    0\n"
            "   title:       \n   url:         \n   breadCrumbs: \n"
            "   playId:      \n   type:        \n   rootPath:    " +
                QVPath().str() + "\n   useUrl:      0\n");
}

TEST_F(StreamerRestoreTest, ARowIsSavedWholeOrNotAtAll) {
  struct Case {
    const char* name;
    StreamerRestoreObject o;
    bool saved;
    const char* stored;
  };
  // One character over the limit, the shortest text that no longer fits.
  const std::string longText(RestoreTree::kMaxBreadCrumb + 1, 'x');
  // Only the play id is too long here. The title "Radio" would fit, so finding "Radio2" still
  // stored shows that a refused save writes none of the leaves, not even the valid ones.
  StreamerRestoreObject longPlayId = record(12, "a]b84:pid=u7", "Radio", "http://r", 3);
  longPlayId.playId = longText;
  StreamerRestoreObject fine = record(12, "a]b84:pid=u7", "Radio", "http://r", 3);
  fine.playId = "u7";
  // The order matters: the second case stores "Radio2", and the two refused saves after it must
  // leave exactly that row in place.
  const Case cases[] = {
      {"every leaf takes its value", fine, true, "Radio|http://r|3|a]b84:pid=u7|u7"},
      // A breadcrumb too long to store is stored empty, so the restore
      // falls back to the URL instead of walking an old breadcrumb.
      {"breadcrumb too long", record(12, longText, "Radio2", "http://r2", 4), true,
       "Radio2|http://r2|4||"},
      {"play id too long", longPlayId, false, "Radio2|http://r2|4||"},
      {"MIME type out of range", record(12, "a]", "Radio3", "http://r3", 200), false,
       "Radio2|http://r2|4||"},
  };
  // Starts at another mode, so the first save has to move it to 12. The later cases then check
  // that it stays there.
  tree.set(QVPath("6.3.7.11"), 6, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(streamer.saveServiceRestore(c.o), c.saved);
    EXPECT_EQ(row(12), c.stored);
    EXPECT_EQ(tree.number("6.3.7.11"), 12);
  }
  StreamerRestoreObject read;
  // The row left by the table has an empty breadcrumb, MIME type 4 and a URL, so reading it back
  // chooses the stream.
  streamer.getServiceRestore(read, 12);
  EXPECT_TRUE(read.useUrl);
  EXPECT_EQ(read.type, "serviceRestore");

  streamer.clearServiceRestore(12);
  EXPECT_EQ(row(12), "||0||");
  EXPECT_EQ(tree.number("6.3.7.11"), 12);
  EXPECT_FALSE(streamer.saveServiceRestore(record(15, "")));
  EXPECT_FALSE(streamer.saveServiceRestore(record(-1, "")));
}

TEST_F(StreamerRestoreTest, ReadingSetsUseUrlOnlyForRadioRowsWithAStream) {
  struct Case {
    int mode;
    const char* breadCrumbs;
    int mimeType;
    bool useUrl;
  };
  // The first two rows meet all the conditions; each of the others breaks just one: a breadcrumb
  // is present, the MIME type is 0, or the mode is not a radio provider.
  const Case cases[] = {
      {ProviderMode_TuneIn, "", 3, true},    {ProviderMode_VTuner, "", 3, true},
      {ProviderMode_TuneIn, "a]", 3, false}, {ProviderMode_TuneIn, "", 0, false},
      {ProviderMode_None, "", 3, false},     {ProviderMode_Pandora, "", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The record is saved with useUrl false, so a true value below can only have been worked out
    // while reading.
    streamer.saveServiceRestore(record(c.mode, c.breadCrumbs, "Radio", "http://r", c.mimeType));
    StreamerRestoreObject read;
    streamer.getServiceRestore(read, c.mode);
    EXPECT_EQ(read.useUrl, c.useUrl);
    EXPECT_EQ(read.title, "Radio");
  }
}

TEST_F(StreamerRestoreTest, WhichRowsCanBeRestored) {
  struct Case {
    const char* name;
    StreamerRestoreObject o;
    bool valid;
  };
  // By URL, a row needs its title as well as the URL and MIME type. By breadcrumb, the start must
  // fit the provider: "7]4a3:pid=ST42" passes for mode 4, while "a]b84:pid=u" does not. For vTuner
  // the first module level counts too: "004" passes, "003" is refused.
  const Case cases[] = {
      {"nothing played", record(0, ""), false},
      {"no provider, a breadcrumb", record(0, "7]pid=1"), true},
      {"no provider, a stream", record(0, "", "Radio", "http://r", 3), true},
      {"no provider, no MIME type", record(0, "", "Radio", "http://r", 0), false},
      {"Pandora", record(4, "7]4a3:pid=ST42"), true},
      {"Pandora, another source's breadcrumb", record(4, "a]b84:pid=u"), false},
      {"Pandora, a damaged breadcrumb", record(4, "7]4a3"), false},
      {"vTuner by URL", record(6, "", "Radio", "http://r", 3, true), true},
      {"vTuner by URL without a stream", record(6, "", "", "http://r", 3, true), false},
      {"vTuner, first module level 4", record(6, "5]4a6:004:pid=1"), true},
      {"vTuner, first module level 3", record(6, "5]4a6:003:pid=1"), false},
      {"vTuner, no module level", record(6, "5]4a6:"), false},
      {"TuneIn by URL", record(12, "", "Radio", "http://r", 3, true), true},
      {"TuneIn, a module level", record(12, "a]b84:bb1a:"), true},
      {"TuneIn, top menu only", record(12, "a]b84:"), false},
      {"SiriusXM", record(5, "9]001:pid=3"), true},
      {"SiriusXM without a breadcrumb", record(5, ""), false},
      {"AirPlay never", record(10, "1]pid=1", "A", "u", 3), false},
      {"Party never", record(13, "d]pid=1", "A", "u", 3), false},
      {"Media Server is not in the top menu", record(2, "3]001:pid=1"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(streamer.isRestoreValid(c.o), c.valid);
  }
  // Pandora's account decides whatever the breadcrumb.
  streamer.module.acctStatus(BC_SERVICE_PANDORA, 1);
  // The same row passed in the table above; only the account status has changed.
  EXPECT_FALSE(streamer.isRestoreValid(record(4, "7]4a3:pid=ST42")));
}

TEST_F(StreamerRestoreTest, RestoreQueuesTheWalkOrTheStream) {
  struct Case {
    const char* name;
    StreamerRestoreObject o;
    std::vector<TaskRow> tasks;
    bool restartsHistory;
  };
  const Case cases[] = {
      {"TuneIn by URL",
       record(12, "", "Radio", "http://r", 3, true),
       {{T::GoTo, 0, 10, 1, "u77", "", kKeypad},
        {T::PlayStream, 0, 3, 0, "Radio", "http://r", kKeypad},
        {T::SendControl, 0, 6, 0, "", "", "own"},
        {T::GoToPlayView, 0, 0, 0, "", "", kKeypad}},
       true},
      {"a plain stream",
       record(0, "", "Radio", "http://r", 3),
       {{T::PlayStream, 0, 3, 0, "Radio", "http://r", kKeypad},
        {T::SendControl, 0, 6, 0, "", "", "own"},
        {T::GoToPlayView, 0, 0, 0, "", "", kKeypad}},
       true},
      {"no provider, a breadcrumb",
       record(0, "7]pid=1"),
       {{T::RestoreBreadCrumb, 0, 0, 0, "7]pid=1", "", kKeypad}},
       false},
      {"Pandora",
       record(4, "7]4a3:pid=ST42"),
       {{T::RestoreBreadCrumb, 0, 0, 0, "7]4a3:pid=ST42", "", kKeypad},
        {T::GoToPlayView, 0, 0, 0, "", "", kKeypad}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keypad.clear();
    openTop(keypad, kSiriusLine);
    // A second level below the top, so that a count of 1 afterwards proves the restore dropped it.
    keypad.pushContext();
    StreamerRestoreObject o = c.o;
    o.playId = c.o.useUrl ? "u77" : "";
    streamer.restore(o, keypad);
    EXPECT_EQ(taken(), c.tasks);
    EXPECT_TRUE(streamer.procMessages.empty());
    // A false flag claims nothing about the history; it only skips the check.
    if (c.restartsHistory) {
      EXPECT_EQ(keypad.contextCount(), 1u);
    }
  }
  // By URL the keypad's top menu has TuneIn chosen and the module is told
  // which service plays.
  keypad.clear();
  streamer.restore(record(12, "", "Radio", "http://r", 3, true), keypad);
  EXPECT_EQ(keypad.topContext().selectedMx(), &tuneIn);
  EXPECT_EQ(streamer.module.currentServiceId(), 24);
}

TEST_F(StreamerRestoreTest, AnInvalidRowIsAnsweredWithAFailureAndNothingQueued) {
  // Both rows carry a breadcrumb and a complete stream, so nothing is lacking but a mode that can
  // be restored.
  for (int mode : {ProviderMode_AirPlay, ProviderMode_Party}) {
    streamer.restore(record(mode, "1]pid=1", "A", "u", 3), keypad);
  }
  EXPECT_TRUE(taken().empty());
  // Stops here if a message is missing, since the lines below index into the list.
  ASSERT_EQ(streamer.procMessages.size(), 2u);
  EXPECT_EQ(streamer.procMessages[0].event, StreamerEvent::RestoreBreadCrumbFailure);
  EXPECT_EQ(streamer.procMessages[0].d1, 0);
  EXPECT_EQ(streamer.procMessages[0].sData, "");
}

TEST_F(StreamerRestoreTest, SavingWhatPlaysNow) {
  // Builds the history a playing item would have: the provider's top-menu row, the given levels
  // with their single row chosen, a module list with the item chosen, and an empty level below it.
  // Making the keypad the now-playing session last lets the breadcrumb come from this finished
  // path.
  const auto playFrom = [&](int mode, const std::vector<std::pair<std::string, unsigned>>& levels,
                            const std::string& pid) {
    streamer.setProviderMode(mode);
    keypad.clear();
    openTop(keypad, mode == ProviderMode_Pandora  ? kPandoraLine
                    : mode == ProviderMode_TuneIn ? kTuneInLine
                                                  : kVTunerLine);
    // Each pair is a row's text and its id. The id shows up in hex in the breadcrumb: 0x1a for
    // "Search" ends the level "bb1a".
    for (const auto& level : levels) {
      StreamContext& context = keypad.pushContext();
      context.addStartChoice(MenuItem(level.second, level.first, &streamer),
                             static_cast<int>(level.second));
      context.selectedItem(0);
    }
    openModuleList(keypad, {{"item", pid}}, 0);
    openModuleList(keypad, {});
    streamer.nowPlayingSession(keypad);
  };

  // A TuneIn search result is saved without a breadcrumb: it comes back by URL.
  modulePlays("Radio", "http://r/1", "u77");
  playFrom(ProviderMode_TuneIn, {{"Search", 0x1a}}, "u77");
  EXPECT_EQ(streamer.breadCrumbs(), "a]b84:bb1a:pid=u77");
  streamer.saveServiceRestore();
  // Only the breadcrumb is dropped; the play id is still stored in its own leaf.
  EXPECT_EQ(row(12), "Radio|http://r/1|3||u77");
  StreamerRestoreObject read;
  streamer.getServiceRestore(read, 12);
  EXPECT_TRUE(read.useUrl);

  // The same for vTuner's recent plays; another vTuner menu keeps its walk.
  playFrom(ProviderMode_VTuner, {{"Recently Played", 2}}, "v1");
  streamer.saveServiceRestore();
  EXPECT_EQ(tree.text("6.3.7.12.6.3"), "");
  // Same row id as "Recently Played", so the id cannot be what tells the two menus apart. The
  // item's "u77" is also what the module reports, so the stored breadcrumb equals the current one.
  playFrom(ProviderMode_VTuner, {{"Genres", 2}}, "u77");
  streamer.saveServiceRestore();
  EXPECT_EQ(tree.text("6.3.7.12.6.3"), streamer.breadCrumbs());

  // Pandora without a breadcrumb saves nothing.
  tree.set(QVPath("6.3.7.11"), 6, false);
  streamer.setProviderMode(ProviderMode_Pandora);
  streamer.clearBreadCrumbs();
  streamer.saveServiceRestore();
  EXPECT_EQ(row(4), "||0||");
  EXPECT_EQ(tree.number("6.3.7.11"), 6);

  // The module's play id replaces the breadcrumb's; one already in it stays.
  playFrom(ProviderMode_Pandora, {}, "a1");
  // Reported after the history was built with "a1", so the two ids differ: the saved breadcrumb
  // ends in "pid=b2", and the play id leaf holds "b2" as well.
  modulePlays("Soul", "http://p/1", "b2");
  streamer.saveServiceRestore();
  EXPECT_EQ(row(4), "Soul|http://p/1|3|7]4a3:pid=b2|b2");
}

TEST_F(StreamerRestoreTest, TheStoredPlayIdStaysWhileTheModuleReportsNone) {
  StreamerRestoreObject stored = record(0, "", "Radio", "http://r/1", 3);
  stored.playId = "kept";
  streamer.saveServiceRestore(stored);
  // Same title and URL as the stored row but no play id, so "kept" still belongs to this stream.
  modulePlays("Radio", "http://r/1", "");
  streamer.saveServiceRestore();
  EXPECT_EQ(row(0), "Radio|http://r/1|3||kept");
  // Title and URL both change, so the old id would name another stream and is emptied.
  modulePlays("Other", "http://r/2", "");
  streamer.saveServiceRestore();
  EXPECT_EQ(row(0), "Other|http://r/2|3||");
}
