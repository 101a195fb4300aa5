// The module's link is down: a keypad's request is answered at once, by the
// host alone, as the keypad is to show it.
#include <string>
#include <vector>

#include "ModuleTaskFlow.h"

using namespace flow;

namespace {

using UnreachableModuleTest = ModuleTaskFlowTest;

std::vector<int> events(const Subscriber& machine) {
  std::vector<int> out;
  for (const Msg& msg : machine.received) out.push_back(msg.event);
  return out;
}

// A source chosen shows the error screen of a browse that failed, in a
// level of its own above the top menu; MENU then opens the top menu. Neither
// waits for the module or sends it anything.
TEST_F(UnreachableModuleTest, AChoiceShowsTheErrorScreenAndMenuOpensTheTopMenu) {
  settle();
  const size_t before = sent();
  module_.linkClosed();
  run();
  ui_.received.clear();

  keypad_.pushContext();  // the source's level, as the top menu's row opens it
  queue(Type::GoTo, keypad_, StreamSource_TuneIn);
  run();
  EXPECT_EQ(events(ui_), std::vector<int>{StreamerEvent::InfoScreen});
  MXServerError& error = task().serviceScreens().serverError;
  EXPECT_EQ(shownScreen(keypad_), &error);
  EXPECT_EQ(keypad_.contextCount(), 3u);
  EXPECT_EQ(error.info(keypad_), "Error 105\r\nUnable to browse content. Please try again.");
  EXPECT_EQ(proc_->queuedTasks(), 0u);

  ui_.received.clear();
  queue(Type::GoHome, keypad_);
  run();
  expectReply(ui_, StreamerEvent::GoHomeStatus, MenuReply_Done);
  EXPECT_EQ(keypad_.contextCount(), 1u);
  EXPECT_EQ(proc_->queuedTasks(), 0u);
  EXPECT_EQ(task().type(), Type::None) << "nothing ran on the module task";
  EXPECT_TRUE(quietSince(before));
}

// Only what a keypad chooses or MENU is shown so; a page of a list fails
// as before, and a session without a keypad hears only the failure.
TEST_F(UnreachableModuleTest, OtherRequestsFailAsTheyDid) {
  module_.linkClosed();
  run();
  ui_.received.clear();
  queue(Type::GetList, keypad_);
  run();
  expectReply(ui_, StreamerEvent::GetListStatus, MenuReply_Failed);

  StreamSession system("0:0:115", StreamSession::Kind::System);
  streamer().select(0, system);
  queue(Type::GoTo, system, StreamSource_TuneIn);
  run();
  expectReply(sys_, StreamerEvent::SelectItemStatus, MenuReply_Failed);
  EXPECT_EQ(system.contextCount(), 1u);
}

}  // namespace
