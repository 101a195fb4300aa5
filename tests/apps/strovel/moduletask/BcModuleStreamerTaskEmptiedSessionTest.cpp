// A keypad's session can lose its levels while a task for it waits in the
// queue or for the module's answer (the keypad takes over an empty
// now-playing history, a new stream clears that history). The task then
// ends with its failure answer to the keypad; the program goes on.
#include <string>

#include "ModuleTaskFlow.h"

using namespace flow;

namespace {

// When the session is emptied: before the task runs, or after its first
// step sent the module its key (the module's answer runs the next step).
enum class Emptied { BeforeItRuns, AfterItsFirstStep };

struct LostLevelCase {
  const char* name;
  Type type;
  uint32_t d1;
  Emptied emptied;
  int answer;
};

class EmptiedSessionTest : public ModuleTaskFlowTest {
 protected:
  // The keypad's session at the module's radio list, as a GoTo leaves it.
  void openRadio() {
    ASSERT_TRUE(runTask(Type::GoTo, keypad_, StreamSource_InternetRadio));
    ASSERT_GE(keypad_.contextCount(), 2u);
    ui_.received.clear();
  }
  // Serves until the processor has loaded the task and run its first step;
  // the module's answer to it is still unread.
  bool runFirstStep(Type type) {
    return serveUntil([&] { return task().type() == type; });
  }
};

TEST_F(EmptiedSessionTest, ATaskWhoseSessionLostItsLevelsEndsWithItsFailureAnswer) {
  const LostLevelCase cases[] = {
      {"select, queued", Type::SelectAbsoluteItem, 0, Emptied::BeforeItRuns,
       StreamerEvent::SelectItemStatus},
      {"page, queued", Type::GetList, 0, Emptied::BeforeItRuns, StreamerEvent::GetListStatus},
      {"jump, queued", Type::Jump, 'B', Emptied::BeforeItRuns, StreamerEvent::JumpStatus},
      {"jump, answered", Type::Jump, 'B', Emptied::AfterItsFirstStep, StreamerEvent::JumpStatus},
      {"source, answered", Type::GoTo, StreamSource_InternetRadio, Emptied::AfterItsFirstStep,
       StreamerEvent::SelectItemStatus},
  };
  for (const LostLevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    openRadio();
    queue(c.type, keypad_, c.d1);
    if (c.emptied == Emptied::AfterItsFirstStep) {
      ASSERT_TRUE(runFirstStep(c.type));
    }
    keypad_.clear();
    ASSERT_TRUE(serveUntil([&] { return idle(); }));
    expectReply(ui_, c.answer, MenuReply_Failed);
    EXPECT_TRUE(logged("session " + std::string(kKeypad) + " has no context for " +
                       StreamerTask::typeName(c.type)));
    settle();
    streamer().select(0, keypad_);
  }
}

TEST_F(EmptiedSessionTest, ASelectionEmptiedWhileTheModuleEntersTheRowFails) {
  openRadio();
  // The row plays: its selection waits a moment after the key, and the
  // keypad goes to now playing meanwhile.
  queue(Type::SelectAbsoluteItem, keypad_, 0);
  ASSERT_TRUE(serveUntil([&] { return task().paused(); }));
  keypad_.clear();
  passPause();
  ASSERT_TRUE(serveUntil([&] { return idle(); }));
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Failed);

  // The next task runs as usual.
  streamer().select(0, keypad_);
  ui_.received.clear();
  ASSERT_TRUE(runTask(Type::GoTo, keypad_, StreamSource_InternetRadio));
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
}

}  // namespace
