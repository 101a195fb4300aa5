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
  module_->linkClosed();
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

// Inside a module's list a row fetch, a page, a jump, a choice and Back
// each show the same error screen over the top menu, never the list's
// empty rows; OK and Back on it lead to the top menu. None waits for the
// module or sends it anything.
TEST_F(UnreachableModuleTest, InsideAModuleListEachRequestShowsTheErrorScreen) {
  ASSERT_TRUE(runTask(Type::GoTo, keypad_, StreamSource_InternetRadio));
  StreamSession radio("radio", topLevel_);
  radio.copyContextList(keypad_);
  ASSERT_GE(radio.contextCount(), 2u);
  const size_t before = sent();
  module_->linkClosed();
  run();
  MXServerError& error = task().serviceScreens().serverError;
  struct Case {
    const char* name;
    Type type;
    uint32_t d1;
    bool ok;  // left with OK, else with Back
  };
  const Case cases[] = {
      {"row fetch", Type::GetList, 0, true}, {"page", Type::GetList, 6, false},
      {"jump", Type::Jump, 'B', true},       {"choice", Type::SelectAbsoluteItem, 1, false},
      {"back", Type::GoBack, 0, true},       {"station list", Type::PandoraStationList, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keypad_.copyContextList(radio);
    ui_.received.clear();
    queue(c.type, keypad_, c.d1);
    run();
    EXPECT_EQ(events(ui_), std::vector<int>{StreamerEvent::InfoScreen});
    EXPECT_EQ(shownScreen(keypad_), &error);
    EXPECT_EQ(error.info(keypad_), "Error 105\r\nUnable to browse content. Please try again.");
    EXPECT_EQ(proc_->queuedTasks(), 0u);

    ui_.received.clear();
    if (c.ok) {
      error.selectItem(0, kReqId, keypad_);
    } else {
      error.goBack(1, kReqId, keypad_);
    }
    run();
    expectReply(ui_, c.ok ? StreamerEvent::SelectItemStatus : StreamerEvent::GoBackStatus,
                MenuReply_Done);
    EXPECT_EQ(keypad_.contextCount(), 1u) << "the top menu";
    EXPECT_EQ(shownScreen(keypad_), nullptr);
  }
  EXPECT_EQ(task().type(), Type::None) << "nothing ran on the module task";
  EXPECT_TRUE(quietSince(before));
}

// A session without a keypad has no screen: its request hears only the
// failure, and the session stays as it was.
TEST_F(UnreachableModuleTest, TheSystemsRequestFailsWithoutAScreen) {
  module_->linkClosed();
  run();
  StreamSession system("0:0:115", topLevel_, StreamSession::Kind::System);
  queue(Type::GoTo, system, StreamSource_TuneIn);
  run();
  expectReply(sys_, StreamerEvent::SelectItemStatus, MenuReply_Failed);
  EXPECT_EQ(system.contextCount(), 1u);
}

}  // namespace
