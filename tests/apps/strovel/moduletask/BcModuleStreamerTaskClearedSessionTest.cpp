// A keypad's session can go back to its top level while a task for it waits
// in the queue or for the module's answer (the keypad takes over a
// now-playing history that is only the top menu, or a refused choice opens
// the top menu). The session keeps that level, the task ends on it with an
// answer to the keypad, and the next task runs as usual.
#include <string>

#include "ModuleTaskFlow.h"

using namespace flow;

namespace {

// When the session goes back to its top: before the task runs, or after
// its first step sent the module its key (the module's answer runs the next
// step).
enum class Cleared { BeforeItRuns, AfterItsFirstStep };

struct ClearedCase {
  const char* name;
  Type type;
  uint32_t d1;
  Cleared cleared;
};

class ClearedSessionTest : public ModuleTaskFlowTest {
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
  // The keypad heard the end of its request: the answer of its kind, or the
  // error screen shown in its place.
  bool answered(Type type) const {
    const int answer = StreamerTask::statusReplyOf(type);
    for (const Msg& msg : ui_.received)
      if (msg.event == answer || msg.event == StreamerEvent::InfoScreen) return true;
    return false;
  }
};

TEST_F(ClearedSessionTest, ATaskWhoseSessionWentBackToItsTopEndsThereAndTheNextRuns) {
  const ClearedCase cases[] = {
      {"select, queued", Type::SelectAbsoluteItem, 0, Cleared::BeforeItRuns},
      {"page, queued", Type::GetList, 0, Cleared::BeforeItRuns},
      {"jump, queued", Type::Jump, 'B', Cleared::BeforeItRuns},
      {"jump, answered", Type::Jump, 'B', Cleared::AfterItsFirstStep},
      {"source, answered", Type::GoTo, StreamSource_InternetRadio, Cleared::AfterItsFirstStep},
  };
  for (const ClearedCase& c : cases) {
    SCOPED_TRACE(c.name);
    openRadio();
    queue(c.type, keypad_, c.d1);
    if (c.cleared == Cleared::AfterItsFirstStep) {
      ASSERT_TRUE(runFirstStep(c.type));
    }
    keypad_.clear();
    ASSERT_TRUE(serveUntil([&] { return idle(); }));
    EXPECT_TRUE(answered(c.type));
    EXPECT_GE(keypad_.contextCount(), 1u);
    settle();
    ui_.received.clear();
    ASSERT_TRUE(runTask(Type::GoTo, keypad_, StreamSource_InternetRadio));
    expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
    keypad_.clear();
  }
}

TEST_F(ClearedSessionTest, ASelectionWhoseSessionWentBackToItsTopWhileTheModuleEntersTheRowEnds) {
  openRadio();
  // The row plays: its selection waits a moment after the key, and the
  // keypad goes to now playing meanwhile.
  queue(Type::SelectAbsoluteItem, keypad_, 0);
  ASSERT_TRUE(serveUntil([&] { return task().paused(); }));
  keypad_.clear();
  passPause();
  ASSERT_TRUE(serveUntil([&] { return idle(); }));
  EXPECT_TRUE(answered(Type::SelectAbsoluteItem));
  EXPECT_GE(keypad_.contextCount(), 1u);

  // The next task runs as usual.
  ui_.received.clear();
  ASSERT_TRUE(runTask(Type::GoTo, keypad_, StreamSource_InternetRadio));
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
}

}  // namespace
