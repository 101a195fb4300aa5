// The running state of the system machine against the whole tree schema, a
// Streamer whose tasks are recorded, and a keypad link that receives what the
// machine draws and sends on the bus. Timers run on the driven base tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StrovelCodes.h"
#include "SysProxyRunningFixture.h"

// The watchdog ends the process from inside the test, with everything the
// test built still standing, which the leak check at exit would count.
#ifdef __has_feature
#if __has_feature(address_sanitizer)
#define RUNNING_TEST_EXIT_SEES_LEAKS 1
#endif
#endif

namespace {

using namespace StreamerEvent;

// Bus events as numbers, as the bus carries them.
constexpr int kKeyOn = 0x3a, kKeyOff = 0x3b, kInitDisplay = 0xe6;
constexpr int kSystemFavSave = 0x13e, kSystemFavRestore = 0x13f;
constexpr int kZoneFav1Save = 0x1db, kZoneFav2Save = 0x1dd;
constexpr int kLanguageChange = 0x1e5, kAttached = 0x1f6, kVolumeSync = 0x1f8;
constexpr int kPushContent = 0x1f9, kBusEvent506 = 0x1fa, kVolumeSyncAnswer = 0x1fb;

const QuilAddress kBroadcast = {0, 0, 127};

}  // namespace

using SysProxyRunningTest = SysProxyRunningFixture;

TEST_F(SysProxyRunningTest, EntryShowsStoredPlayModesAndObservesTheLanguageOnce) {
  // Every entry shows the stored texts again in a local-media mode.
  setMode(ProviderMode_MediaServer);
  theQVTree.set(QVPath("6.3.0.9"), "ON", false);
  theQVTree.set(QVPath("6.3.0.18"), "SINGLE", false);
  for (int entry = 0; entry < 3; ++entry) {
    SCOPED_TRACE(entry);
    handleAll(Msg(PlayChange, PlayState_Loading, 0));
    EXPECT_EQ("loading", proxy_.state());
    receive();
    handleAll(Msg(kBackToRunning, 0, 0));
    EXPECT_EQ("running", proxy_.state());
    // Leaving loading draws the source screen first.
    const std::vector<std::string> fields = sourceFields();
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(fields.end() - 3, fields.end()),
              (std::vector<std::string>{"0:", "11:ON", "22:SINGLE"}));
  }
  // The observer was subscribed once, at the first entry: one language
  // change is one switch of the language, however often running was entered.
  EXPECT_TRUE(tasks().empty());
  handleAll(Msg(kLanguageChange, 3, 0));
  EXPECT_EQ(tasks(), (std::vector<std::string>{"SetLanguage 3"}));
  EXPECT_EQ(3, integer("11.7.0"));
  handleAll(Msg(kLanguageChange, 99, 0));  // out of range: refused
  EXPECT_TRUE(tasks().empty());
  EXPECT_EQ(3, integer("11.7.0"));
}

TEST_F(SysProxyRunningTest, UnlistedEventsEndInRunningAndThreePassToTheTop) {
  for (int id : {static_cast<int>(TaskDone), kBusEvent506, kPushContent, 0x4242}) {
    handleAll(Msg(id, 1, 1));
  }
  EXPECT_TRUE(receive().empty());
  EXPECT_TRUE(tasks().empty());

  // Bus event 507: the controller takes the volume over, or gives it back.
  handleAll(Msg(kVolumeSyncAnswer, 1, 0));
  EXPECT_EQ(tasks(), (std::vector<std::string>{"MasterVolume 0", "SetNapVolumeEnable 0 0"}));
  handleAll(Msg(kVolumeSyncAnswer, 0, 0));
  EXPECT_EQ(tasks(), (std::vector<std::string>{"SetNapVolumeEnable 0 1"}));

  handleAll(withText(DeviceNameStatus, 0, 0, "Kitchen"));
  EXPECT_EQ(requests, (std::vector<std::string>{"setDeviceName Kitchen"}));
}

TEST_F(SysProxyRunningTest, VolumeFromTheBusReachesTheModule) {
  struct Case {
    int percent, mute, volume;
  } cases[] = {
      // Above 100 %, up to the largest word the bus carries, is full volume,
      // not a level wrapped to near mute.
      {50, 0, 120}, {0, 0, 239}, {100, 0, 0}, {150, 0, 0}, {65535, 0, 0}, {50, 1, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    handleAll(Msg(kVolumeSync, c.percent, c.mute));
    EXPECT_EQ(tasks(), std::vector<std::string>{"MasterVolume " + std::to_string(c.volume)});
    advance(1);
  }
}

TEST_F(SysProxyRunningTest, ModuleVolumeGoesToTheBusOutsideTheQuietWindow) {
  handleAll(Msg(kVolumeSync, 50, 0));
  handleAll(Msg(MasterVolume, 120, 0));  // the module confirms: no echo
  EXPECT_TRUE(busEvents().empty());
  advance(1);
  struct Case {
    int volume, percent, mute;
  } cases[] = {{120, 50, 0}, {255, 0, 1}, {240, 0, 0}, {0, 100, 0}, {239, 0, 0}};
  for (const Case& c : cases) {
    handleAll(Msg(MasterVolume, c.volume, 0));
    EXPECT_EQ(busEvents(), (std::vector<BusEvent>{{kVolumeSync, c.percent, c.mute, kBroadcast}}))
        << c.volume;
  }
}

TEST_F(SysProxyRunningTest, ABurstOfPersistentChangesIsWrittenOnce5sAfterItsLast) {
  StreamCapture log(cstreamer);
  // Ten changes within 3 s, as the store's dirty flag reports them.
  for (int i = 0; i < 10; ++i) {
    advance(0.5 * (i % 2));
    theQVTree.set(QVPath("6.3.7.11"), i, true);
    handleAll(Msg(kNVTreeDirtyFlag, 0, 0));
  }
  advance(4.5);
  std::string lines = log.finish();
  EXPECT_EQ(std::string::npos, lines.find("ProxyEvent_NVTreeDelayedWrite"));

  StreamCapture after(cstreamer);
  advance(0.5);
  advance(10);
  lines = after.finish();
  const std::string written = "ProxyEvent_NVTreeDelayedWrite - write nv file and sync it to ffs";
  ASSERT_NE(std::string::npos, lines.find(written));
  EXPECT_EQ(lines.find(written), lines.rfind(written));
  NVTreeFfs& nv = store();
  std::ifstream file(nv.file());
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, nv.archiveText());
}

// A writer that changes a persistent leaf every 3 s never leaves the 5 s
// wait to end on its own: a power cut would lose every change since the
// first. Its first unwritten change is written a minute after it, and the
// 5 s wait still ends a burst as before.
TEST_F(SysProxyRunningTest, AChangeIsWritten5sAfterItsBurstOrAMinuteAfterTheFirstUnwritten) {
  const std::string written = "ProxyEvent_NVTreeDelayedWrite - write nv file and sync it to ffs";
  auto writesIn = [&written](const std::string& lines) {
    int count = 0;
    for (size_t at = lines.find(written); at != std::string::npos; at = lines.find(written, at + 1))
      ++count;
    return count;
  };
  int value = 0;
  auto change = [this, &value] {
    theQVTree.set(QVPath("6.3.7.11"), ++value % 10, true);
    handleAll(Msg(kNVTreeDirtyFlag, 0, 0));
  };
  NVTreeFfs& nv = store();
  auto fileText = [&nv] {
    std::ifstream file(nv.file());
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };

  {
    SCOPED_TRACE("a single change");
    StreamCapture log(cstreamer);
    change();
    advance(4.5);
    EXPECT_EQ(0, writesIn(log.text()));
    advance(0.5);
    EXPECT_EQ(1, writesIn(log.finish()));
    EXPECT_EQ(nv.archiveText(), fileText());
  }
  {
    SCOPED_TRACE("a change every 3 s");
    StreamCapture log(cstreamer);
    for (int second = 0; second < 60; second += 3) {
      change();
      advance(second + 3 < 60 ? 3 : 2.5);
    }
    EXPECT_EQ(0, writesIn(log.text())) << "59.5 s after the first change";
    advance(0.5);
    EXPECT_EQ(1, writesIn(log.text())) << "60 s after the first change";
    EXPECT_EQ(nv.archiveText(), fileText());
    // The writer goes on twice and stops: the wait counts from its last
    // change again, and the limit from the first change after the write.
    change();
    advance(3);
    change();
    advance(4.5);
    EXPECT_EQ(1, writesIn(log.text()));
    advance(0.5);
    advance(70);
    EXPECT_EQ(2, writesIn(log.finish())) << "once 5 s after the last change, then no more";
    EXPECT_EQ(nv.archiveText(), fileText());
  }
}

// A setting written while the device starts (status 3) is acknowledged like
// any other: it reaches the file once running begins, without waiting for a
// later change, and a burst in running does not hold it back.
class SysProxyStartUpWriteTest : public SysProxyRunningFixture {
 protected:
  SysProxyStartUpWriteTest() { readyAtSetUp_ = false; }
};

TEST_F(SysProxyStartUpWriteTest, AChangeBeforeRunningIsWrittenAtTheLatest5sAfterRunningBegins) {
  NVTreeFfs& nv = store();
  auto fileText = [&nv] {
    std::ifstream file(nv.file());
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  const QVPath setting("6.3.7.11");
  int value = 0;
  theQVTree.get(setting, value);
  const bool checked = true;
  const int written = value % 9 + 1;
  // Each change as the store's dirty flag reports it.
  auto change = [this, &setting, checked](int value) {
    ASSERT_EQ(0, theQVTree.set(setting, value, checked));
    handleAll(Msg(kNVTreeDirtyFlag, 0, 0));
  };
  change(written);
  advance(10);
  ASSERT_EQ("startup", proxy_.state());
  EXPECT_NE(nv.archiveText(), fileText()) << "nothing is written before running";

  becomeReady();
  ASSERT_EQ("running", proxy_.state());
  // A change every second in running: the 5 s wait alone would never end.
  for (int second = 0; second < 4; ++second) {
    advance(1);
    change((written + 1 + second) % 10);
  }
  advance(0.5);
  EXPECT_NE(nv.archiveText(), fileText()) << "4.5 s after running begins";
  advance(0.5);
  EXPECT_EQ(nv.archiveText(), fileText()) << "5 s after running begins";
}

TEST_F(SysProxyRunningTest, SystemFavouriteSaveWaitsForTheLastRequest) {
  setMode(ProviderMode_TuneIn);
  storeTuneInStation("Jazz");
  handleAll(Msg(kSystemFavSave, 3, 0));
  advance(2);
  handleAll(Msg(kSystemFavSave, 5, 0));
  advance(4.5);
  EXPECT_EQ("", text("6.3.7.6.0.5.0"));
  advance(0.5);
  EXPECT_EQ("Jazz", text("6.3.7.6.0.5.0"));
  EXPECT_EQ("http://radio.example/Jazz", text("6.3.7.6.0.5.1"));
  EXPECT_EQ(3, integer("6.3.7.6.0.5.2"));
  EXPECT_EQ(ProviderMode_TuneIn, integer("6.3.7.6.0.5.4"));
  EXPECT_EQ("pid-Jazz", text("6.3.7.6.0.5.5"));
  EXPECT_EQ("", text("6.3.7.6.0.3.0"));

  // A save marked "save" and the zone saves store at once.
  storeTuneInStation("Blues");
  handleAll(withText(kSystemFavSave, 7, 0, "save"));
  handleAll(Msg(kZoneFav1Save, 2, 4));
  handleAll(Msg(kZoneFav2Save, 5, 7));
  EXPECT_EQ("Blues", text("6.3.7.6.0.7.0"));
  EXPECT_EQ("Blues", text("6.3.7.6.1.2.4.0.0"));
  EXPECT_EQ("Blues", text("6.3.7.6.1.5.7.1.0"));
}

TEST_F(SysProxyRunningTest, FavouriteEventsThatNameNoEntryAreIgnoredWithOneLine) {
  setMode(ProviderMode_TuneIn);
  storeTuneInStation("Jazz");
  struct Case {
    int event, d1, d2;
  } cases[] = {
      {kSystemFavSave, 32, 0},    {kSystemFavSave, 300, 0}, {kSystemFavRestore, 254, 0},
      {kZoneFav1Save, 6, 0},      {kZoneFav2Save, 0, 8},    {kZoneFav1Save, 0, 65535},
      {kSystemFavRestore, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d1);
    StreamCapture log(cstreamer);
    handleAll(Msg(c.event, c.d1, c.d2));
    advance(6);
    const std::string lines = log.finish();
    const std::string ignored = "names no favourite entry, ignored";
    EXPECT_NE(std::string::npos, lines.find(ignored));
    EXPECT_EQ(lines.find(ignored), lines.rfind(ignored));
    EXPECT_FALSE(proxy_.isServiceRestorePending());
  }
}

TEST_F(SysProxyRunningTest, FavouriteRestoreFillsTheRecordOnceAtATime) {
  theQVTree.set(QVPath("6.3.7.6.1.1.2.1.0"), "Jazz", true);
  theQVTree.set(QVPath("6.3.7.6.1.1.2.1.1"), "http://radio.example/Jazz", true);
  theQVTree.set(QVPath("6.3.7.6.1.1.2.1.2"), 3, true);
  theQVTree.set(QVPath("6.3.7.6.1.1.2.1.4"), ProviderMode_TuneIn, true);
  proxy_.handle(Msg(0x1de, 1, 2));  // ZONE_FAV2_RESTORE
  const StreamerRestoreObject& record = proxy_.restoreObject();
  EXPECT_EQ("favorite", record.type);
  EXPECT_EQ(QVPath("6.3.7.6.1.1.2.1"), record.rootPath);
  EXPECT_EQ("Jazz", record.title);
  EXPECT_EQ(ProviderMode_TuneIn, record.mode);
  EXPECT_TRUE(record.useUrl);  // no breadcrumb: back by the station's URL
  EXPECT_TRUE(proxy_.isServiceRestorePending());
  EXPECT_EQ(ProviderMode_TuneIn, integer("6.3.9"));
  proxy_.run();
  EXPECT_EQ("restoring", proxy_.state());

  // A second restore while one is pending changes nothing.
  proxy_.handle(Msg(kSystemFavRestore, 0, 0));
  EXPECT_EQ("Jazz", proxy_.restoreObject().title);
  EXPECT_TRUE(proxy_.drain().empty());
}

TEST_F(SysProxyRunningTest, FirstKeyOnRestoresOrAsksForASelection) {
  // No valid record: the keypads are asked for a selection.
  theQVTree.set(QVPath("6.3.7.11"), ProviderMode_TuneIn, true);
  theQVTree.set(QVPath("6.3.9"), ProviderMode_TuneIn, false);
  handleAll(Msg(kKeyOn, 0, 0));
  EXPECT_TRUE(proxy_.isZoneOn());
  EXPECT_FALSE(proxy_.isServiceRestorePending());
  EXPECT_EQ("Please make a selection.", text("6.3.0.7"));
  EXPECT_EQ(0, integer("6.3.9"));
  EXPECT_EQ(0, integer("6.3.7.11"));
  std::vector<std::string> fields = sourceFields();
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ("21:@-1", fields.back());

  // Later ONs act only while stopped; with a valid record they restore.
  theQVTree.set(QVPath("6.3.7.11"), ProviderMode_TuneIn, true);
  storeTuneInStation("Jazz");
  streamer_.setPlayState(PlayState_Play);
  handleAll(Msg(kKeyOn, 0, 0));
  EXPECT_FALSE(proxy_.isServiceRestorePending());
  streamer_.setPlayState(PlayState_Stopped);
  handleAll(Msg(kKeyOn, 0, 0));
  EXPECT_TRUE(proxy_.isServiceRestorePending());
  EXPECT_EQ("restoring", proxy_.state());
  EXPECT_EQ("Jazz", proxy_.restoreObject().title);
}

TEST_F(SysProxyRunningTest, KeyOnOnlyNotesTheZoneWithoutRestoreOrInAccessPointMode) {
  theQVTree.set(QVPath("6.3.7.11"), ProviderMode_TuneIn, true);
  storeTuneInStation("Jazz");
  handleAll(withText(kKeyOn, 0, 0, "noRestore"));
  EXPECT_TRUE(proxy_.isZoneOn());
  streamer_.module.wifiState().setCnxnStatus(1);
  handleAll(Msg(kKeyOn, 0, 0));
  EXPECT_FALSE(proxy_.isServiceRestorePending());
  // Neither took the first ON's restore away.
  streamer_.module.wifiState().setCnxnStatus(0);
  handleAll(Msg(kKeyOn, 0, 0));
  EXPECT_TRUE(proxy_.isServiceRestorePending());
}

TEST_F(SysProxyRunningTest, KeyOffStopsUnlessThePlayGoesOnForOthers) {
  struct Case {
    int mode, state;
    std::vector<std::string> tasks;
  } cases[] = {
      {ProviderMode_TuneIn, PlayState_Play, {"SendControl 2"}},
      {ProviderMode_LocalService, PlayState_Play, {"SendControl 3"}},
      {ProviderMode_LocalService, PlayState_Paused, {"SendControl 2"}},
      {ProviderMode_Party, PlayState_Play, {}},
      {ProviderMode_AirPlay, PlayState_Play, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setMode(c.mode);
    streamer_.setPlayState(c.state);
    proxy_.setZoneOn(true);
    handleAll(Msg(kKeyOff, 0, 0));
    EXPECT_FALSE(proxy_.isZoneOn());
    EXPECT_EQ(tasks(), c.tasks);
  }
}

TEST_F(SysProxyRunningTest, AttachResumesAPauseOrSwitchesTheZoneOnASecondLater) {
  moduleSays(streamer_.module, BC_REG_DRC,
             "<view id=\"status\"><icon id=\"play\">pause</icon></view>");
  handleAll(Msg(kAttached, 1, 0));
  EXPECT_EQ(tasks(), (std::vector<std::string>{"SendControl 1"}));
  EXPECT_FALSE(proxy_.isZoneOn());

  moduleSays(streamer_.module, BC_REG_DRC,
             "<view id=\"status\"><icon id=\"play\">stop</icon></view>");
  theQVTree.set(QVPath("6.3.7.11"), ProviderMode_TuneIn, true);
  storeTuneInStation("Jazz");
  handleAll(Msg(kAttached, 1, 0));
  EXPECT_TRUE(proxy_.isZoneOn());
  EXPECT_FALSE(proxy_.isServiceRestorePending());
  advance(1);
  EXPECT_TRUE(proxy_.isServiceRestorePending());
  handleAll(Msg(PlayChange, PlayState_Play, 0));
  ASSERT_EQ("running", proxy_.state()) << "the station restored";

  // Detached: Pandora pauses, another service switches the zone off.
  struct Case {
    int mode;
    std::vector<std::string> tasks;
  } cases[] = {{ProviderMode_Pandora, {"SendControl 3"}}, {ProviderMode_TuneIn, {"SendControl 2"}}};
  for (const Case& c : cases) {
    setMode(c.mode);
    streamer_.setPlayState(PlayState_Play);
    tasks();
    handleAll(Msg(kAttached, 0, 0));
    EXPECT_EQ(tasks(), c.tasks) << c.mode;
  }
}

TEST_F(SysProxyRunningTest, SongChangeSplitsRadioTextsIntoArtistAndSong) {
  struct Case {
    int mode;
    const char* song;
    const char* artist;    // 6.3.0.4 afterwards
    const char* songName;  // 6.3.0.7 afterwards
    std::vector<std::string> fields;
  } cases[] = {
      {ProviderMode_TuneIn,
       "Miles Davis - So What",
       "Miles Davis",
       "So What",
       {"2:Miles Davis@-1", "1:So What"}},
      {ProviderMode_VTuner, "News at ten", "", "News at ten", {"2:@-1", "1:News at ten"}},
      {ProviderMode_Party,
       "Blue in Green",
       "Bill Evans",
       "Blue in Green",
       {"2:Bill Evans@-1", "1:Blue in Green"}},
      {ProviderMode_MediaServer,
       "Miles Davis - So What",
       "Bill Evans",
       "Miles Davis - So What",
       {"1:Miles Davis - So What"}},
  };
  handleAll(withText(ArtistChange, 0, 0, "Bill Evans"));
  receive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.song);
    setMode(c.mode);
    theQVTree.set(QVPath("6.3.0.4"), "Bill Evans", false);
    handleAll(withText(SongChange, 0, 0, c.song));
    EXPECT_EQ(c.artist, text("6.3.0.4"));
    EXPECT_EQ(c.songName, text("6.3.0.7"));
    EXPECT_EQ(sourceFields(), c.fields);
  }
}

TEST_F(SysProxyRunningTest, MetadataEventsWriteTheirVariableAndField) {
  setMode(ProviderMode_MediaServer);
  struct Case {
    Msg msg;
    const char* path;
    const char* value;
    std::vector<std::string> fields;
  } cases[] = {
      {withText(AlbumChange, 0, 0, "Kind of Blue"), "6.3.0.6", "Kind of Blue", {"4:Kind of Blue"}},
      {withText(AlbumArtChange, 0, 0, "http://art/1"),
       "6.3.0.16",
       "http://art/1",
       {"21:http://art/1"}},
      {Msg(RatingChange, 1, 0), "6.3.0.19", "LIKE", {"23:LIKE"}},
      {Msg(RatingChange, 7, 0), "6.3.0.19", "?", {"23:?"}},
      {Msg(ShuffleChange, 2, 0), "6.3.0.9", "ON", {"11:ON"}},
      {Msg(RepeatChange, 0, 0), "6.3.0.18", "OFF", {"22:OFF"}},
      {withText(ChannelChange, 0, 0, "WBGO"), "6.3.0.1", "WBGO", {"7:WBGO"}},
      {withText(CurrentPlayTimeChange, 0, 0, "1:05"), "6.3.7.4", "1:05", {}},
      {withText(DisplayInfo, 0, 0, "Buffering"), "6.3.7.5", "Buffering", {}},
      {Msg(TotalPlayTimeChange, 301, 0), "6.3.7.3", "301", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    handleAll(c.msg);
    EXPECT_EQ(c.value, text(c.path));
    EXPECT_EQ(sourceFields(), c.fields);
  }

  // Outside local media shuffle and repeat are not the listener's; Pandora
  // keeps its station name over an empty channel; AirPlay has none.
  struct Kept {
    int mode;
    Msg msg;
    const char* path;
    const char* value;
  } kept[] = {
      {ProviderMode_TuneIn, Msg(ShuffleChange, 1, 0), "6.3.0.9", "ON"},
      {ProviderMode_TuneIn, Msg(RepeatChange, 2, 0), "6.3.0.18", "OFF"},
      {ProviderMode_Pandora, withText(ChannelChange, 0, 0, ""), "6.3.0.1", "WBGO"},
      {ProviderMode_AirPlay, withText(ChannelChange, 0, 0, "Phone"), "6.3.0.1", "WBGO"},
  };
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.path);
    setMode(k.mode);
    handleAll(k.msg);
    EXPECT_EQ(k.value, text(k.path));
    EXPECT_EQ(sourceFields(), std::vector<std::string>{"0:"});
  }
}

TEST_F(SysProxyRunningTest, PlayTimeStoresTheRestoreRecordEarlyAndEachMinute) {
  for (int seconds : {0, 5, 30, 60, 120}) {
    proxy_.handle(Msg(TotalPlayTimeChange, seconds, 0));
    const std::vector<Msg> posted = proxy_.drain();
    const bool stores = seconds == 5 || seconds == 60 || seconds == 120;
    ASSERT_EQ(stores ? 1u : 0u, posted.size()) << seconds;
    if (stores) {
      EXPECT_EQ(BreadCrumbChange, posted[0].event);
    }
  }
}

TEST_F(SysProxyRunningTest, StoppedClearsTheTextsOnlyWhenStill5sLater) {
  auto fill = [] { theQVTree.set(QVPath("6.3.0.7"), "So What", false); };
  setMode(ProviderMode_TuneIn);
  streamer_.setPlayState(PlayState_Stopped);

  // Play within the 5 s: the texts stay.
  fill();
  handleAll(Msg(PlayChange, PlayState_Stopped, 0));
  advance(3);
  streamer_.setPlayState(PlayState_Play);
  handleAll(Msg(PlayChange, PlayState_Play, 0));
  advance(5);
  EXPECT_EQ("So What", text("6.3.0.7"));

  // Still stopped 5 s later: cleared.
  streamer_.setPlayState(PlayState_Stopped);
  handleAll(Msg(PlayChange, PlayState_Stopped, 0));
  advance(4.5);
  EXPECT_EQ("So What", text("6.3.0.7"));
  advance(0.5);
  EXPECT_EQ("", text("6.3.0.7"));

  // AirPlay clears at once and arms nothing.
  setMode(ProviderMode_AirPlay);
  fill();
  proxy_.handle(Msg(PlayChange, PlayState_Stopped, 0));
  EXPECT_EQ("", text("6.3.0.7"));
  fill();
  advance(6);
  EXPECT_EQ("So What", text("6.3.0.7"));
}

TEST_F(SysProxyRunningTest, LoadingWithATickCountAssumesPlayAfterIt) {
  struct Case {
    int ticks;
    double seconds;  // until the Play arrives
  } cases[] = {{800, 8}, {820, 8.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    handleAll(Msg(PlayChange, PlayState_Loading, c.ticks));
    EXPECT_EQ("loading", proxy_.state());
    for (int i = 1; i < static_cast<int>(c.seconds * 2); ++i) StateMachineTimer::tick(0);
    EXPECT_TRUE(proxy_.drain().empty());
    StateMachineTimer::tick(0);
    const std::vector<Msg> posted = proxy_.drain();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(PlayChange, posted[0].event);
    EXPECT_EQ(PlayState_Play, posted[0].d1);
    handleAll(Msg(kBackToRunning, 0, 0));
  }
}

TEST_F(SysProxyRunningTest, PlayModeChangeAppliesShuffleAndRepeatAndTheAirPlayLogo) {
  struct Case {
    int mode;
    const char* shuffle;
    const char* repeat;
    std::vector<std::string> tasks;
  } cases[] = {
      {ProviderMode_MediaServer, "ON", "SINGLE", {"SendControl 15", "SendControl 19"}},
      // Stored texts outside the tables count as the defaults.
      {ProviderMode_Usb, "BOGUS", "", {"SendControl 16", "SendControl 18"}},
      {ProviderMode_TuneIn, "ON", "OFF", {"SendControl 16", "SendControl 18"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setMode(c.mode);
    theQVTree.set(QVPath("6.3.0.9"), c.shuffle, false);
    theQVTree.set(QVPath("6.3.0.18"), c.repeat, false);
    handleAll(Msg(PlayModeChange, c.mode, 0));
    EXPECT_EQ(c.mode, integer("6.3.9"));
    EXPECT_EQ(tasks(), c.tasks);
    const std::vector<BusEvent> events = busEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ((BusEvent{kInitDisplay, kSourceScreen, c.mode, QuilAddress{119, 0, 1}}), events[0]);
  }

  // Leaving mode 14 tells the bus its content paused; AirPlay shows its logo.
  setMode(ProviderMode_AirPlay);
  Msg toAirPlay(PlayModeChange, ProviderMode_AirPlay, 0);
  toAirPlay.params["prevPlayMode"] = "14";
  handleAll(toAirPlay);
  EXPECT_EQ(StrovelSysProxy::kAirPlayLogoUrl, text("6.3.0.16"));
  std::vector<BusEvent> events = busEvents();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(kInitDisplay, events[0].id);
  setMode(ProviderMode_MediaServer);
  Msg fromLocal(PlayModeChange, ProviderMode_MediaServer, 0);
  fromLocal.params["prevPlayMode"] = "14";
  handleAll(fromLocal);
  events = busEvents();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ((BusEvent{kPushContent, 1, 0, kBroadcast}), events[0]);
}

TEST_F(SysProxyRunningTest, PausedAirPlayExpiresAfter300sAndAStartCancelsIt) {
  setMode(ProviderMode_AirPlay);
  handleAll(Msg(AirPlayStreamStatusChange, 0, 3));
  EXPECT_EQ(busEvents(), (std::vector<BusEvent>{{kPushContent, 1, 0, kBroadcast}}));
  for (int i = 1; i < 600; ++i) StateMachineTimer::tick(0);
  EXPECT_TRUE(proxy_.drain().empty());
  StateMachineTimer::tick(0);
  std::vector<Msg> posted = proxy_.drain();
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(kPushContent, posted[0].event);
  EXPECT_EQ(2, posted[0].d1);

  handleAll(Msg(AirPlayStreamStatusChange, 0, 7));
  handleAll(Msg(AirPlayStreamStatusChange, 0, 6));
  receive();
  EXPECT_EQ(tasks(),
            (std::vector<std::string>{"AirPlayAllow 0", "AirPlayAvailable 0", "GoToPlayView 0"}));
  for (int i = 0; i < 610; ++i) StateMachineTimer::tick(0);
  EXPECT_TRUE(proxy_.drain().empty());
}

TEST_F(SysProxyRunningTest, ErrorsLeadToTheirChildStates) {
  handleAll(withText(ErrorMsg, 105, 0, "Service unavailable"));
  EXPECT_EQ("errorMessage", proxy_.state());

  setMode(ProviderMode_SiriusXM);
  handleAll(Msg(PlayChange, PlayState_Loading, 0));
  handleAll(Msg(kBackToRunning, 0, 0));
  EXPECT_EQ("running", proxy_.state());
  // SiriusXM's inactivity error reaches inactivityTimeout in two steps.
  handleAll(Msg(ErrorMsg, 101, 0));
  EXPECT_EQ("inactivityTimeout", proxy_.state());
}

TEST_F(SysProxyRunningTest, WatchdogPollsEvery300sAfterEachGoodAnswer) {
  handleAll(Msg(WdPollStart, 0, 0));
  EXPECT_EQ(tasks(), (std::vector<std::string>{"WdPollModule 0"}));
  advance(100);
  handleAll(Msg(WdPollResponse, 1, 0));
  for (int i = 1; i < 600; ++i) StateMachineTimer::tick(0);
  EXPECT_TRUE(proxy_.drain().empty());
  StateMachineTimer::tick(0);
  const std::vector<Msg> posted = proxy_.drain();
  ASSERT_EQ(1u, posted.size());
  EXPECT_EQ(WdPollStart, posted[0].event);
}

using SysProxyRunningDeathTest = SysProxyRunningTest;

TEST_F(SysProxyRunningDeathTest, ASilentModuleEndsTheProgramAfter180s) {
#ifdef RUNNING_TEST_EXIT_SEES_LEAKS
  GTEST_SKIP() << "the leak check at exit counts the test's objects";
#endif
  EXPECT_EXIT(
      {
        handleAll(Msg(WdPollStart, 0, 0));
        advance(179.5);
        std::fprintf(stderr, "still running\n");
        advance(0.5);
        std::abort();
      },
      ::testing::ExitedWithCode(0), "still running");
}

// With the program's end installed, the silent module asks for the end once
// and polls no more; the program ends after its loop pass.
// The zone's ON takes back what its OFF asked of the module. A stop that
// never left the queue goes, and the play state the module last confirmed
// stands; one the processor had taken up may have reached the module: the
// zone counts as stopped, whatever play state the module has not confirmed
// since, and the station is restored. Once the module has answered the
// stop, a play it reports is one a listener chose while the zone was off:
// that choice stands, nothing is stopped or walked. A pause leaves the play
// as it is.
TEST_F(SysProxyRunningTest, AnOnAfterAnOffIsJudgedOnWhatTheOffDid) {
  struct Case {
    const char* what;
    int mode;
    bool taken;     // the processor took the OFF's control up before the ON
    bool answered;  // and the module answered it
    bool ended;     // it ended (answered or not)
    int stateAtOn;  // the play state the module reported last
    bool restores;
  } cases[] = {
      {"stop still queued", ProviderMode_TuneIn, false, false, false, PlayState_Play, false},
      {"stop taken up", ProviderMode_TuneIn, true, false, false, PlayState_Play, true},
      {"stop answered", ProviderMode_TuneIn, true, true, true, PlayState_Stopped, true},
      {"stop answered, a station chosen since", ProviderMode_TuneIn, true, true, true,
       PlayState_Play, false},
      {"stop answered, a choice loading", ProviderMode_TuneIn, true, true, true, PlayState_Loading,
       false},
      // Its status read never answered, the stop tells nothing of what
      // plays now: the play reported may be the one from before the OFF.
      {"stop ended without its answer", ProviderMode_TuneIn, true, false, true, PlayState_Play,
       true},
      {"pause taken up", ProviderMode_LocalService, true, false, false, PlayState_Play, false},
  };
  theQVTree.set(QVPath("6.3.7.11"), ProviderMode_TuneIn, true);
  storeTuneInStation("Jazz");
  streamer_.setPlayState(PlayState_Play);
  handleAll(Msg(kKeyOn, 0, 0));  // the first ON, while it plays
  ASSERT_EQ("running", proxy_.state());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setMode(c.mode);
    streamer_.setPlayState(PlayState_Play);
    tasks();
    handleAll(Msg(kKeyOff, 0, 0));
    ASSERT_EQ(streamer_.tasks.size(), 1u);
    const StreamerTask control = streamer_.tasks.front();
    if (c.taken) control.request().markTaken("SysProxyRunningTest:processor");
    if (c.answered) control.request().markModuleAnswered();
    if (c.ended) control.request().end();
    streamer_.setPlayState(c.stateAtOn);
    tasks();
    handleAll(Msg(kKeyOn, 0, 0));
    EXPECT_TRUE(proxy_.isZoneOn());
    EXPECT_TRUE(c.ended || control.request().isWithdrawn()) << "nothing more of it runs";
    EXPECT_EQ(c.restores, proxy_.isServiceRestorePending());
    if (c.restores) {
      // The restore's stop of what played ends first; then the station plays.
      for (const StreamerTask& task : streamer_.tasks) {
        if (task.type() == StreamerTaskType::Stop) task.request().end();
      }
      handleAll(Msg(PlayChange, PlayState_Play, 0));
      ASSERT_EQ("running", proxy_.state());
    } else {
      EXPECT_TRUE(tasks().empty()) << "nothing stopped, nothing walked";
    }
  }
}

TEST_F(SysProxyRunningTest, ASilentModuleAsksTheProgramToEnd) {
  static std::vector<int> ends;
  ends.clear();
  SetupServices services = SYSPROXY_SetupServices();
  services.end = [](int status) { ends.push_back(status); };
  const SetupServices before = SYSPROXY_InstallSetupServices(services);
  handleAll(Msg(WdPollStart, 0, 0));
  advance(180);
  SYSPROXY_InstallSetupServices(before);
  EXPECT_EQ(ends, std::vector<int>{0});
  tasks();
  advance(600);
  EXPECT_TRUE(tasks().empty());
}

// Power back, what played comes back as one job under the zone's last
// word: a station stored for it by its menu path, as a restore does, which
// an ON meanwhile does not repeat; any other stream by its URL, which an
// OFF withdraws before it goes to the module. Nothing comes back while the
// zone is off.
TEST_F(SysProxyRunningTest, ResumePlaysTheModulesStreamAgainWhenThereIsOne) {
  handleAll(Msg(ResumePlayback, 0, 0));
  EXPECT_TRUE(tasks().empty());
  // Stream state is what the module last reported of its current stream.
  moduleSays(streamer_.module, BC_REG_CURR_STREAM_TITLE, std::string("Jazz\0", 5));
  moduleSays(streamer_.module, BC_REG_CURR_STREAM_URL,
             std::string("http://radio.example/Jazz\0", 26));
  moduleSays(streamer_.module, BC_REG_CURR_MIME_TYPE, std::string(1, '\3'));
  handleAll(Msg(ResumePlayback, 0, 0));
  std::vector<StreamerTask> resumed = streamer_.tasks;
  EXPECT_EQ(tasks(), (std::vector<std::string>{"PlayStream 3 Jazz", "SendControl 6"}));
  // The zone's OFF before the module took it: none of it plays.
  handleAll(Msg(kKeyOff, 0, 0));
  for (const StreamerTask& task : resumed) EXPECT_TRUE(task.request().isWithdrawn());
  tasks();
  // A zone switched off stays so through the power cycle; on again, it
  // resumes.
  handleAll(Msg(ResumePlayback, 0, 0));
  EXPECT_TRUE(tasks().empty());
  handleAll(withText(kKeyOn, 0, 0, "noRestore"));
  handleAll(Msg(ResumePlayback, 0, 0));
  EXPECT_EQ(tasks(), (std::vector<std::string>{"PlayStream 3 Jazz", "SendControl 6"}));

  // The station stored for the provider that played comes back by its path.
  theQVTree.set(QVPath("6.3.7.11"), ProviderMode_TuneIn, true);
  theQVTree.set(QVPath("6.3.7.12.12.0"), std::string("Jazz"), true);
  theQVTree.set(QVPath("6.3.7.12.12.1"), std::string("http://radio.example/Jazz"), true);
  theQVTree.set(QVPath("6.3.7.12.12.2"), 3, true);
  theQVTree.set(QVPath("6.3.7.12.12.3"), std::string("a]b84:pid=pid-Jazz"), true);
  theQVTree.set(QVPath("6.3.7.12.12.4"), std::string("pid-Jazz"), true);
  handleAll(Msg(ResumePlayback, 0, 0));
  EXPECT_EQ("restoring", proxy_.state());
  EXPECT_EQ(tasks(), (std::vector<std::string>{"Stop 0", "RestoreBreadCrumb 0 a]b84:pid=pid-Jazz",
                                               "GoToPlayView 0"}));
  handleAll(Msg(kKeyOn, 0, 0));
  EXPECT_TRUE(tasks().empty()) << "an ON meanwhile is the same job";
  handleAll(Msg(kKeyOff, 0, 0));
  EXPECT_EQ("running", proxy_.state()) << "the OFF ends it";
}
