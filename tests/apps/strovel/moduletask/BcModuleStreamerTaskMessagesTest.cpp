// Message views against the simulated module: each screen's answer (a key
// to the module, an ErrorMsg to the subscribers or the error screen in the
// keypad's session), the tidying after the user's acknowledgement, and the
// way out of a message view that blocks a GoTo.
#include <string>
#include <utility>
#include <vector>

#include "ModuleTaskFlow.h"

using namespace flow;

namespace {

using Keys = std::vector<std::string>;
using Errors = std::vector<std::pair<int, std::string>>;

const char* const kServerText =
    "Unable to communicate with Server. Please check network settings and try again.";

TEST_F(ModuleTaskFlowTest, EachMessageViewGetsItsAnswer) {
  struct Case {
    unsigned screenId;
    const char* text;
    bool siriusXM;  // the module's current service
    Keys keys;
    Errors errors;      // ErrorMsg to every subscriber
    std::string shown;  // the error screen's text; empty for none
  };
  const Case cases[] = {
      {124,
       "Sirius unauthorized stream or credentials",
       false,
       {"ac"},
       {},
       "Error 109\r\nAccount can only be used on one device at a time."},
      {124, "Internet Radio Inaccessible", false, {}, {}, ""},
      {82,
       "Track Not Found",
       false,
       {"25"},
       {{102, "Media Source is not responding. Please check network settings and try again."}},
       ""},
      {126,
       "Media Server Inaccessible",
       false,
       {"25"},
       {{101, "Unable to access server. Please try again or check your network settings."}},
       ""},
      {83, "File Format Error", false, {"25"}, {{107, "File Format Error."}}, ""},
      {77, "Network Error", false, {"25"}, {{0, "Unknown Error"}}, ""},
      // Not a screen the module has, and a Station Created outside Pandora.
      {4000, "What", false, {"25"}, {{0, "Unknown Error"}}, ""},
      {92, "Station Created", false, {"25"}, {{0, "Unknown Error"}}, ""},
      {303,
       "Maintenance",
       false,
       {"ac"},
       {},
       "Error 112\r\nServer maintenance is complete. Press MENU to log back into SiriusXM."},
      {79, "Server Error", true, {"ac"}, {}, std::string("Error 104\r\n") + kServerText},
      // SiriusXM's lost connection reaches every subscriber, not a screen.
      {81, "Server Disconnected", true, {"ac"}, {{106, kServerText}}, ""},
  };
  // A task of the keypad ran last: the messages that come between tasks
  // answer its session.
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  MXServerError& error = task().serviceScreens().serverError;
  for (const Case& c : cases) {
    error.setErrorText("");
    keypad_.clear();
    settle();
    ui_.received.clear();
    if (c.siriusXM) module_->setCurrentServiceId(BC_CBID_SIRIUSXM);
    size_t from = sent();
    command("message " + std::to_string(c.screenId) + " " + c.text);
    if (c.keys.empty()) {
      EXPECT_TRUE(quietSince(from)) << c.screenId;
    } else {
      EXPECT_EQ(sentAtLeast(from, c.keys.size()), c.keys) << c.screenId;
    }
    settle();
    EXPECT_EQ(errorsOf(ui_), c.errors) << c.screenId;
    EXPECT_EQ(error.info(keypad_), c.shown) << c.screenId;
    if (!c.shown.empty()) {
      EXPECT_EQ(shownScreen(keypad_), &error) << c.screenId;
    }
  }
  EXPECT_TRUE(logged("Invalid screen ID 4000"));
  EXPECT_TRUE(logged("Unsupported screenId 92"));
}

TEST_F(ModuleTaskFlowTest, TheAcknowledgedMessageTidiesTheSession) {
  ASSERT_TRUE(runTask(Type::SendControl, keypad_, 0));
  // Nothing held: nothing to do.
  size_t from = sent();
  proc_->post(Msg(StreamerEvent::InfoScreenDone, 0, 0));
  EXPECT_TRUE(quietSince(from));
  EXPECT_TRUE(ui_.received.empty());

  // A saved station shows its result; acknowledged, it sends the keypad to
  // now playing.
  command("message 499 Station Saved");
  settle();
  ui_.received.clear();
  proc_->post(Msg(StreamerEvent::InfoScreenDone, 0, 0));
  settle();
  ASSERT_EQ(ui_.events(), std::vector<int>{StreamerEvent::InfoScreenDone});
  EXPECT_EQ(ui_.received[0].d1, 3);
  EXPECT_TRUE(task().msgView().isEmpty());

  // Pandora's options are not available, three levels down in the
  // module's browse lists: the module goes back as many levels, the keypad
  // one step.
  module_->drcCmdGoTo(BC_CBID_PANDORA);
  module_->drcCmdScrollDown(1);
  module_->drcCmdRightArrow();
  ASSERT_TRUE(serveUntil([&] { return module_->browseScreenIdText() == "102.3"; }));
  for (const char* level : {"Pandora", "Folder"}) {
    keypad_.currentContext().addStartChoice(MenuItem(0, level, &streamer()), -1);
    keypad_.currentContext().selectedItem(0);
    keypad_.pushContext();
  }
  command("message 253 Not now");
  settle();
  ui_.received.clear();
  from = sent();
  proc_->post(Msg(StreamerEvent::InfoScreenDone, 0, 0));
  EXPECT_EQ(sentAtLeast(from, 3), (Keys{"25", "25", "25"}));
  settle();
  ASSERT_EQ(ui_.events(), std::vector<int>{StreamerEvent::InfoScreenDone});
  EXPECT_EQ(ui_.received[0].d1, 1);
}

TEST_F(ModuleTaskFlowTest, BailingOutOfAMessageView) {
  // Not in a message view: done at once.
  task().assign(Type::MsgViewBail, &streamerSession_, 0, &streamer(), 0, 0, "", "");
  task().execute();
  EXPECT_EQ(task().type(), Type::None);
  EXPECT_TRUE(logged(" Not in MsgView."));

  // Pandora's rename prompt is left with Home; another message view is
  // waited out.
  const std::pair<const char*, Keys> cases[] = {{"232 PandoraRenameFunction", {"ac"}},
                                                {"78 Assigning Address", {}}};
  for (const auto& [message, keys] : cases) {
    command(std::string("message ") + message);
    ASSERT_TRUE(serveUntil([&] { return module_->isMsgView(); }));
    settle();
    size_t from = sent();
    task().assign(Type::MsgViewBail, &streamerSession_, 0, &streamer(), 0, 0, "", "");
    task().execute();
    EXPECT_EQ(task().type(), Type::MsgViewBail) << message;
    if (keys.empty()) {
      EXPECT_TRUE(quietSince(from)) << message;
    } else {
      EXPECT_EQ(sentAtLeast(from, keys.size()), keys) << message;
    }
    task().taskDone();
    if (module_->isMsgView()) module_->drcCmdLeftArrow();
    ASSERT_TRUE(serveUntil([&] { return !module_->isMsgView(); }));
    settle();
  }
}

}  // namespace
