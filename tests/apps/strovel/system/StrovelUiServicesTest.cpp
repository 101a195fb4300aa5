// The keypad UIs' adapter over the program's Streamer, module link and
// system machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StartupConfig.h"
#include "StreamerTestKit.h"
#include "StrovelUiServices.h"
#include "SysProxy.h"

namespace {

class StrovelUiServicesTest : public StreamerFixture {
 protected:
  // Declared before services because members are built in declaration order and services is
  // constructed from proxy.
  CSysProxy proxy{1, 0, StartupConfig{}};
  StrovelUiServices services{proxy};
};

TEST_F(StrovelUiServicesTest, AListRequestOnAModuleListBecomesTheKeypadsTask) {
  openTop(keypad, kPandoraLine);
  openModuleList(keypad, {{"One", "1"}, {"Two", "2"}, {"Three", "3"}}, 1);
  services.getList(5, 7, 11, keypad);

  // The third argument, 11, comes first among the row's numbers, followed by 5 and 7; the row also
  // carries the keypad that asked.
  const std::vector<TaskRow> expected = {{StreamerTaskType::GetList, 11, 5, 7, "", "", kKeypad}};
  EXPECT_EQ(taken(), expected);
  EXPECT_EQ(services.title(keypad), streamer.title(keypad));
}

TEST_F(StrovelUiServicesTest, ModuleStatusIsNeutralUntilTheModuleLinkExists) {
  // The module link is global state, so it is kept here and put back at the end; EXPECT checks
  // don't return early, so a failed one still reaches the restore.
  BcModule* module = theBcModule();
  STREAMER_SetBcModule(nullptr);
  EXPECT_FALSE(services.moduleIsPlaying());
  EXPECT_FALSE(services.moduleIsPaused());
  EXPECT_FALSE(services.moduleIsPlayEmpty());
  EXPECT_FALSE(services.isModuleMuted());
  EXPECT_EQ(services.wifiConnectionStatus(), 0);
  STREAMER_SetBcModule(module);
}

TEST_F(StrovelUiServicesTest, ZoneOffIsRememberedAfterTheZoneComesBackOn) {
  EXPECT_FALSE(services.sysOffReceived());
  // Switching on alone must not count as an off; only the off that follows sets the flag, and the
  // next on leaves it set.
  proxy.setZoneOn(true);
  EXPECT_FALSE(services.sysOffReceived());
  proxy.setZoneOn(false);
  proxy.setZoneOn(true);
  EXPECT_TRUE(services.sysOffReceived());
  EXPECT_FALSE(services.sysInInactivityTimeout());
  EXPECT_FALSE(services.sysInErrorMessage());
  EXPECT_FALSE(services.sysServiceRestorePending());
}

}  // namespace
