// The provider entries of the top menu: each opens its source's top level on
// the module with a GoTo task, or, when a restore record is stored and
// nothing stands in the way, sends the keypad to Now Playing and starts the
// service restore.
#include <gtest/gtest.h>

#include "MXMediaServerMainMenu.h"
#include "MXPartyMainMenu.h"
#include "MXTuneInMainMenu.h"
#include "MXUsbMainMenu.h"
#include "MXVTunerMainMenu.h"
#include "ScreenTestKit.h"

using T = StreamerTaskType;

namespace {

constexpr int kNothingPlays = -1;
constexpr int kReqId = 41;

StreamerRestoreObject restoreRecord(int mode, const std::string& breadCrumbs) {
  StreamerRestoreObject o;
  o.mode = mode;
  o.breadCrumbs = breadCrumbs;
  o.title = "Radio";
  o.url = "http://r";
  o.mimeType = 3;
  o.useUrl = breadCrumbs.empty();
  return o;
}

}  // namespace

class MXProviderMainMenuTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    std::string selection = "Pandora:TuneIn:SiriusXM:vTuner:Media Server:USB:";
    menu.setSelected(selection);
    openTop(keypad);
  }

  MXTuneInMainMenu tuneInEntry;
  MXMediaServerMainMenu mediaServerEntry;
  MXUsbMainMenu usbEntry;
  MXVTunerMainMenu vTunerEntry;
  MXPartyMainMenu partyEntry;
};

TEST_F(MXProviderMainMenuTest, AnEntryOpensItsSourceOrRestoresIt) {
  struct Case {
    const char* name;
    MXProviderMainMenu* entry;
    int mode;
    int plays;           // the module's current service, kNothingPlays when stopped
    const char* stored;  // breadcrumb of a valid restore record, "" by URL, null for none
    bool restorePending;
    int goToSource;  // 0 when the entry restores
  };
  const Case cases[] = {
      {"TuneIn playing opens even with a record", &tuneInEntry, 12, BC_CBID_TUNEIN, "", false,
       StreamSource_TuneIn},
      {"TuneIn stopped with a record restores", &tuneInEntry, 12, kNothingPlays, "", false, 0},
      {"Media Server without a record opens", &mediaServerEntry, 2, kNothingPlays, nullptr, false,
       StreamSource_MediaServer},
      {"Media Server with a record while TuneIn plays restores", &mediaServerEntry, 2,
       BC_CBID_TUNEIN, "3]001:pid=1", false, 0},
      {"USB with a record restores", &usbEntry, 8, kNothingPlays, "b]001:pid=1", false, 0},
      {"USB with a record opens while a restore is pending", &usbEntry, 8, kNothingPlays,
       "b]001:pid=1", true, StreamSource_Usb},
      {"vTuner with a record opens while a restore is pending", &vTunerEntry, 6, kNothingPlays, "",
       true, StreamSource_InternetRadio},
      {"vTuner playing opens", &vTunerEntry, 6, BC_CBID_VTUNER, nullptr, false,
       StreamSource_InternetRadio},
      {"Party opens whatever plays", &partyEntry, 0, BC_CBID_PARTY_MODE, nullptr, false,
       StreamSource_Party},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int mode : {2, 6, 8, 12}) streamer.clearServiceRestore(mode);
    if (c.stored != nullptr) {
      ASSERT_TRUE(streamer.saveServiceRestore(restoreRecord(c.mode, c.stored)));
      ASSERT_TRUE(streamer.canRestore(c.mode));
    }
    if (c.plays == kNothingPlays) {
      moduleStatus("stop");
    } else {
      modulePlays(c.plays);
    }
    restorePending() = c.restorePending;
    restores().clear();
    keypad.currentContext().setBcCmd(BcNavCmd::eBcCmd_None, 0, "", "");

    c.entry->select(kReqId, keypad);

    EXPECT_EQ(keypad.contextCount(), 1u) << "the entry pushes no level itself";
    if (c.goToSource != 0) {
      EXPECT_EQ(taken(),
                (std::vector<TaskRow>{{T::GoTo, kReqId, c.goToSource, 0, "", "", kKeypad}}));
      EXPECT_EQ(keypad.currentContext().bcCmd().cmd(), BcNavCmd::eBcCmd_GoTo);
      EXPECT_EQ(keypad.currentContext().bcCmd().source(), static_cast<unsigned>(c.goToSource));
      EXPECT_TRUE(replies().empty());
      EXPECT_TRUE(restores().empty());
    } else {
      EXPECT_TRUE(taken().empty());
      EXPECT_EQ(keypad.currentContext().bcCmd().cmd(), BcNavCmd::eBcCmd_None);
      ASSERT_EQ(restores().size(), 1u);
      EXPECT_EQ(restores()[0].mode, c.mode);
      EXPECT_EQ(restores()[0].session, kKeypad);
      // The keypad is told to go to Now Playing before the restore starts.
      EXPECT_TRUE(replyQueuedAtRestore());
      EXPECT_EQ(replies(),
                (Replies{{StreamerEvent::SelectItemStatus, MenuReply_NowPlaying, kReqId}}));
    }
  }
}

TEST_F(MXProviderMainMenuTest, ModesTitlesAndModuleLists) {
  EXPECT_EQ(tuneInEntry.mode(), ProviderMode_TuneIn);
  EXPECT_EQ(mediaServerEntry.mode(), ProviderMode_MediaServer);
  EXPECT_EQ(usbEntry.mode(), ProviderMode_Usb);
  EXPECT_EQ(vTunerEntry.mode(), ProviderMode_VTuner);
  EXPECT_EQ(partyEntry.mode(), ProviderMode_None);
  EXPECT_EQ(mediaServerEntry.title(), "Media Server");
  EXPECT_EQ(partyEntry.type(), MenuItemType_Menu);

  // The rows are the module's: a GetList task, no immediate page.
  tuneInEntry.getList(5, 10, 7, keypad);
  EXPECT_EQ(taken(), (std::vector<TaskRow>{{T::GetList, 7, 5, 10, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
}

// Without a restore the system machine can run, a stored record does not send
// the keypad to a Now Playing that nothing fills.
TEST_F(MXProviderMainMenuTest, WithoutARestoreServiceTheSourceOpens) {
  ASSERT_TRUE(streamer.saveServiceRestore(restoreRecord(12, "")));
  MENU_InstallSystemServices({[] { return false; }, nullptr});
  tuneInEntry.select(kReqId, keypad);
  EXPECT_EQ(taken(),
            (std::vector<TaskRow>{{T::GoTo, kReqId, StreamSource_TuneIn, 0, "", "", kKeypad}}));
  EXPECT_TRUE(replies().empty());
}
