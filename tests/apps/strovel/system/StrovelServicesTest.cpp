// The tables the program installs for the module-backed variables and the
// Streamer-owned variables of the tree: they reach the one Streamer when it
// is there, and drop the request with a log line while it is not.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BcNetworkSettings.h"
#include "QVString.h"
#include "StreamerTestKit.h"
#include "StrovelServices.h"

namespace {

using StrovelServicesTest = StreamerFixture;

TEST_F(StrovelServicesTest, RequestsOfTheModuleBackedVariablesBecomeTheStreamersOwnTasks) {
  const BcQVRemoteRequests& requests = STROVEL_TreeRequests();
  // The settings are kept in a variable because the expected row below compares against their
  // toString() text.
  const BcNetworkSettings settings(false, "10.1.2.3", "255.255.255.0", "10.1.2.1", "10.1.2.2", "");
  requests.refreshDeviceName();
  requests.refreshNetworkCfg(3);
  requests.refreshWiFiCfg(2);
  requests.setWiFiCfgString(4, "Home|Net");
  requests.setWiFiCfgValue(6, 1);
  requests.setNetworkCfg(settings);

  // An item number lands in the row's third column and a value in its fourth: setWiFiCfgValue(6,
  // 1) gives 6 and 1. The "|" in "Home|Net" arrives unescaped.
  const std::vector<TaskRow> expected = {
      {StreamerTaskType::DeviceName, 0, 0, 0, "", "", "own"},
      {StreamerTaskType::GetNetworkCfg, 0, 3, 0, "", "", "own"},
      {StreamerTaskType::GetWiFiCfg, 0, 2, 0, "", "", "own"},
      {StreamerTaskType::SetWiFiCfg, 0, 4, 0, "Home|Net", "", "own"},
      {StreamerTaskType::SetWiFiCfg, 0, 6, 1, "", "", "own"},
      {StreamerTaskType::SetNetworkCfg, 0, 0, 0, settings.toString(), "", "own"},
  };
  // Compared before setDeviceName is called, as that request is checked by the bytes sent to the
  // module and not by a task.
  EXPECT_EQ(taken(), expected);

  // The device name goes straight to the module's register.
  requests.setDeviceName("Den");
  EXPECT_GT(sentBytes(), 0u);
}

TEST_F(StrovelServicesTest, AirPlayPasswordIsQueuedOnTheStreamerAndOnlyItsMaskIsKept) {
  // The table's function returns a new variable that the caller owns, hence the unique_ptr.
  std::unique_ptr<QVBase> password(STROVEL_TreeVariables().airPlayPassword());
  auto& text = static_cast<QVString&>(*password);
  std::string shown;

  EXPECT_EQ(text.set(std::string("s3cret"), true), QV_CHANGED);
  text.get(shown);
  EXPECT_EQ(shown, "........");
  // A trace of the write shows what a read shows.
  EXPECT_EQ(password->shownValue("s3cret"), "........");
  // Clearing counts as a change too, and reads back empty instead of as the mask, so a reader can
  // tell whether a password is set.
  EXPECT_EQ(text.set(std::string(""), true), QV_CHANGED);
  text.get(shown);
  EXPECT_EQ(shown, "");

  // The tasks carry the plain text, since the mask is of no use to the module; the empty password
  // is queued as well.
  const std::vector<TaskRow> expected = {
      {StreamerTaskType::SetAirTunesPasswd, 0, 0, 0, "s3cret", "", "own"},
      {StreamerTaskType::SetAirTunesPasswd, 0, 0, 0, "", "", "own"},
  };
  EXPECT_EQ(taken(), expected);
}

TEST(StrovelServicesWithoutStreamer, EveryRequestIsDroppedWithoutStoppingTheProgram) {
  ASSERT_EQ(STREAMER_Find(), nullptr);
  BcModule* module = theBcModule();
  // The module pointer is global, so it is taken away for this test and put back on the last line.
  // The one ASSERT comes before this change, so a failed check after it cannot skip the restore.
  STREAMER_SetBcModule(nullptr);
  const BcQVRemoteRequests& r = STROVEL_TreeRequests();
  const std::vector<std::function<void()>> requests = {
      [&] { r.refreshDeviceName(); },   [&] { r.refreshNetworkCfg(1); },
      [&] { r.setDeviceName("Den"); },  [&] { r.setNetworkCfg(BcNetworkSettings()); },
      [&] { r.refreshWiFiCfg(10); },    [&] { r.setWiFiCfgString(4, "Home"); },
      [&] { r.setWiFiCfgValue(6, 1); }, [&] { r.requestAcpDeviceId(); },
  };
  // There is nothing to compare here: the test passes this step if every call returns.
  for (const auto& request : requests) request();

  std::unique_ptr<QVBase> password(STROVEL_TreeVariables().airPlayPassword());
  auto& text = static_cast<QVString&>(*password);
  text.set(std::string("s3cret"), true);
  std::string shown;
  text.get(shown);
  // The variable updates its own text even though no Streamer is there to take the task.
  EXPECT_EQ(shown, "........");
  STREAMER_SetBcModule(module);
}

}  // namespace
