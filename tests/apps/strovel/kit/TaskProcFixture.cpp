/*
 * Drives the real module proxy and task processor by hand, without a module. Reports are built as
 * commands and handed straight to the proxy, while events for the processor are posted and stay
 * queued until run makes its passes. What the proxy sends is read back from its log by sent, which
 * also empties it. The fixture starts the processor only once the tree branch for publications
 * exists, and then reports the module ready.
 */
#include "TaskProcFixture.h"

#include <regex>

#include "BcReg.h"
#include "MenuTestScreens.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "StreamerEvent.h"

// ---- The module proxy ----

ModuleUnderTest::ModuleUnderTest() {
  bridges_.accept();
  cbctx.setTarget(&sentLog_);
}

// cbctx outlives this object, so it must stop pointing at sentLog_ before that stream is
// destroyed.
ModuleUnderTest::~ModuleUnderTest() { cbctx.setTarget(nullptr); }

// A failed ASSERT_TRUE leaves only this function; callers such as backAndStarted carry on.
void ModuleUnderTest::linkBack() { ASSERT_TRUE(bridges_.bringBack(module_)); }

// Takes the rest of each log line after the arrow and squeezes runs of blanks, so "FW 72(0x48)
// l=2" becomes "FW 72(0x48) l=2". The log is copied into a named string because the regex iterator
// refers to it throughout the loop.
std::vector<std::string> ModuleUnderTest::sent() {
  static const std::regex line("BcIO  --> ([^\\n]*)");
  std::vector<std::string> packets;
  const std::string text = sentLog_.str();
  static const std::regex blanks(" +");
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    packets.push_back(std::regex_replace((*it)[1].str(), blanks, " "));
  sentLog_.str("");
  return packets;
}

void ModuleUnderTest::drc(const std::string& xml) {
  BcCmd cmd;
  cmd.setType(BC_CMD_LONG_WRITE);
  cmd.setReg(BC_REG_DRC);
  cmd.setData(xml.data(), xml.size());
  module_.processCommand(cmd);
}

void ModuleUnderTest::showBrowseView(const std::string& screenId) {
  drc("<view id=\"browse\"><text id=\"scrid\">" + screenId +
      "</text><text id=\"line0\">Row</text></view>");
}

void ModuleUnderTest::showPlayView() {
  drc("<view id=\"play\"><text id=\"track\">Song</text></view>");
}

void ModuleUnderTest::showContextView() {
  drc("<view id=\"context\"><text id=\"line0\">Add</text></view>");
}

// The text goes into the XML as it stands, so a caller must escape characters such as "<" and "&"
// itself.
void ModuleUnderTest::showMsgView(unsigned screenId, const std::string& text) {
  drc("<view id=\"msg\"><text id=\"scrid\">" + std::to_string(screenId) +
      "</text><text id=\"line0\">" + text + "</text></view>");
}

void ModuleUnderTest::showStatus(const std::string& playIcon, const std::string& busy) {
  drc("<view id=\"status\"><icon id=\"play\">" + playIcon + "</icon><value id=\"busy\">" + busy +
      "</value></view>");
}

BcTicket ModuleUnderTest::deviceStatus(uint8_t status) {
  const uint8_t bytes[] = {status, 0};
  BcCmd cmd;
  cmd.setType(BC_CMD_SHORT_WRITE);
  cmd.setReg(BC_REG_DEVICE_STATUS);
  cmd.setData(bytes, sizeof bytes);
  // Cleared first, so that a report which never reaches applyCommand returns kNoTicket and not the
  // ticket of an earlier one.
  module_.answered = kNoTicket;
  module_.processCommand(cmd);
  return module_.answered;
}

void ModuleUnderTest::backAndStarted(BcModuleReason reason) {
  if (reason == BcModuleReason::Link)
    linkBack();
  else
    module_.reachable(reason);
  // The read goes out before the ready report, so that the report has a read to answer.
  module_.reg17_deviceStatusRead();
  deviceStatus(BcModule::kDeviceReady);
  // Throws away the packets of the restart; the test's next sent starts from an empty log.
  sent();
}

// Both values travel as characters: networkStatus('2') sends the bytes 0x32 and, for the default
// medium, 0x31.
void ModuleUnderTest::networkStatus(char state, char medium) {
  const uint8_t bytes[] = {static_cast<uint8_t>(state), static_cast<uint8_t>(medium)};
  BcCmd cmd;
  cmd.setType(BC_CMD_SHORT_WRITE);
  cmd.setReg(BC_REG_NETWORK_STATUS);
  cmd.setData(bytes, sizeof bytes);
  module_.processCommand(cmd);
}

void ModuleUnderTest::wifiLinkUp(bool up) { module_.wifiState().setCnxnStatus(up ? 1 : 0); }

// ---- The fixture ----

namespace {

// One screen for the whole process, so its address in a task stays valid after the fixture is
// gone.
TestScreen& requester() {
  static TestScreen screen("Streamer");
  return screen;
}

// The branch the machines publish themselves in; added when missing.
bool addPublicationBranch() {
  // False means someone else made branch 6, and the fixture then leaves it in place. The list
  // below names parents before their children.
  if (theQVTree.exists(QVPath("6"))) return false;
  for (const char* path : {"6", "6.6", "6.6.4", "6.6.4.0"})
    theQVTree.add(QVPath(path), new QVBranch("branch", 1), false);
  return true;
}

// Set again by each constructor, for the destructor of the same test.
bool addedBranch = false;

}  // namespace

TaskProcTest::TaskProcTest() : streamer_(&streamerSession_, &requester()) {
  addedBranch = addPublicationBranch();
  proc_.reset(new TestTaskProc(module_.module(), &subscribers_));
  proc_->start();
  // The module has said it started, as it has once the program's start is
  // behind it: the processor takes tasks.
  module_.deviceStatus(BcModule::kDeviceReady);
  // Drops the packets sent during the start, so tests count only their own.
  module_.sent();
}

TaskProcTest::~TaskProcTest() {
  // The processor goes first, while the branch it publishes in and the members it points to still
  // exist.
  proc_.reset();
  if (addedBranch) theQVTree.remove(QVPath("6"));
}

// A message posted to a machine that sorts before its sender waits for the
// next pass, as in the main loop; a few passes settle every chain the tests
// start.
void TaskProcTest::run() {
  for (int pass = 0; pass < kPasses; ++pass) theStateMachineMgr().processEvents();
}

void TaskProcTest::advance(unsigned ticks) {
  // Messages already queued are handled before time moves, so timers they start count from now.
  // Ticks are rounded up to whole base ticks: with a base of 10, advance(25) would make three;
  // advance(0) only runs the machines.
  run();
  for (unsigned passed = 0; passed < ticks; passed += HSMBaseTime) {
    StateMachineTimer::tick(0);
    run();
  }
}

void TaskProcTest::answerStatus(uint8_t status) {
  const BcTicket ticket = module_.deviceStatus(status);
  // Only queues the answer; the caller has to run the machines.
  proc_->post(Msg(StreamerEvent::BridgeCoStatus, status, ticket));
}

void TaskProcTest::linkLostAndBack() {
  module_.module().linkClosed();
  proc_->abandonTasks();
  // The processor works through the loss before the link returns, so the two are not handled in
  // one go.
  run();
  module_.linkBack();
  proc_->moduleReturned();
  run();
}

void TaskProcTest::moduleStartsAgain() {
  answerStatus(BcModule::kDeviceReady);
  // Lets the processor act on the ready answer before the view is reported.
  run();
  module_.showStatus("empty");
  proc_->post(Msg(StreamerEvent::ModulePlayReport, 1, 0));
  // The read sent behind the view is answered after it.
  module_.deviceStatus(BcModule::kDeviceReady);
  run();
}

StreamerTask TaskProcTest::taskOf(StreamerTaskType type, StreamSession& session, int reqId,
                                  uint32_t d1, const std::string& string1,
                                  const std::string& string2) {
  // The task gets the session's address, so the session must outlive it. d2 is always 0 here.
  return StreamerTask(type, &requester(), &session, reqId, d1, 0, string1, string2);
}
