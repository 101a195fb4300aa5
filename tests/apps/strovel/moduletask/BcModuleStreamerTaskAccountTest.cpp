// Accounts against the simulated module's services: the requests each
// AccountStatus, Login and Logout sends, the rounds of Pandora's status
// check across tasks, the screen each login result selects, and the logout
// the service refuses.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ModuleTaskFlow.h"

using namespace flow;

namespace {

using Requests = std::vector<std::string>;

// ServiceCmd requests without text, as the simulator logs them.
std::string request(int service, int subcommand) {
  char text[32];
  snprintf(text, sizeof text, "VW reg 208 l=3 %02x %02x 00", service, subcommand);
  return text;
}
const int kPandora = BC_SERVICE_PANDORA;
const int kSirius = BC_SERVICE_SIRIUSXM;
enum : int { kUserName = 1, kPassword = 2, kStatus = 3, kLogin = 14, kLogout = 15 };

bool isWriteOf(const std::string& line, int service, int subcommand) {
  char head[32];
  snprintf(head, sizeof head, " %02x %02x ", service, subcommand);
  return line.rfind("VW reg 208 l=", 0) == 0 && line.find(head) != std::string::npos &&
         line.rfind(" 00") != line.size() - 3;
}

TEST_F(ModuleTaskFlowTest, PandoraAccountStatusChecksTheStoredAccountInRounds) {
  struct Case {
    const char* user;
    const char* password;
    Requests requests;
    int status;  // the account status the module link keeps
  };
  const Case cases[] = {
      // The placeholder is no account: one request, then "log in".
      {"---NullValue---", "---NullValue---", {request(kPandora, kUserName)}, 2},
      // A stored account the service takes: the login answer ends it.
      {"listener@example.com",
       "pandora-pw",
       {request(kPandora, kUserName), request(kPandora, kLogin)},
       0},
      // One it refuses: the login, one status request, then the answer.
      {"someone",
       "wrong",
       {request(kPandora, kUserName), request(kPandora, kLogin), request(kPandora, kStatus)},
       2},
  };
  for (const Case& c : cases) {
    command(std::string("account 2 credentials ") + c.user + " " + c.password);
    // Another session's login status is left over from the last case.
    module_->acctStatus(kPandora, 2);
    ui_.received.clear();
    size_t from = sent();
    ASSERT_TRUE(runTask(Type::AccountStatus, keypad_, kPandora)) << c.user;
    EXPECT_EQ(sentSince(from), c.requests) << c.user;
    expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
    EXPECT_EQ(module_->acctStatus(kPandora), c.status) << c.user;
  }
  EXPECT_TRUE(logged(" Credentials are default values, force login."));
  EXPECT_FALSE(logged("wrong"));
}

TEST_F(ModuleTaskFlowTest, AnAbandonedAccountStatusGoesOnWithItsRounds) {
  command("account 2 credentials someone wrong");
  // The module stops answering after the user name: the processor gives
  // the task up after its login request.
  command("silence 60");
  module_->acctUsername(kPandora, "someone");
  queue(Type::AccountStatus, keypad_, kPandora);
  run();
  proc_->post(Msg(StreamerEvent::Username, kPandora, 0));
  run();
  EXPECT_EQ(sentAtLeast(0, 2), (Requests{request(kPandora, kUserName), request(kPandora, kLogin)}));
  ticks(TaskProcTicks::kLoginAnswer);
  ASSERT_TRUE(idle());
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Failed);
  ui_.received.clear();
  command("silence 0");

  // The next one goes on with the status request, and ends on its answer.
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::AccountStatus, keypad_, kPandora));
  EXPECT_EQ(sentSince(from), Requests{request(kPandora, kStatus)});
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
  // Done: the next one checks the stored user name again.
  from = sent();
  ASSERT_TRUE(runTask(Type::AccountStatus, keypad_, kPandora));
  EXPECT_EQ(sentSince(from).front(), request(kPandora, kUserName));
}

TEST_F(ModuleTaskFlowTest, OtherAccountStatusRequests) {
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::AccountStatus, keypad_, kSirius));
  EXPECT_EQ(sentSince(from), Requests{request(kSirius, kStatus)});
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);

  // While the module's Wi-Fi link is being set up nothing is asked.
  ui_.received.clear();
  module_->wifiState().setCnxnStatus(1);
  from = sent();
  ASSERT_TRUE(runTask(Type::AccountStatus, keypad_, kPandora));
  EXPECT_TRUE(quietSince(from));
  EXPECT_TRUE(ui_.received.empty());
}

TEST_F(ModuleTaskFlowTest, LoginSelectsTheScreenOfItsResult) {
  CountingScreen valid("Valid");
  CountingScreen invalid("Invalid");
  struct Case {
    const char* user;
    const char* password;
    CountingScreen* selected;
  };
  const Case cases[] = {
      {"listener@example.com", "pandora-pw", &pandoraScreen_},  // back to the service's menu
      {"listener@example.com", "wrong", &invalid},
      {"", "pandora-pw", &invalid},  // never sent: the module takes no empty name
  };
  for (const Case& c : cases) {
    // The login screens leave the keypad in the service's menu, whose
    // first rows are the two results.
    keypad_.popToTop();
    keypad_.topContext().selectedItem(0);
    StreamContext& results = keypad_.pushContext();
    results.addStartChoice(MenuItem(0, "Valid", &valid), -1);
    results.addStartChoice(MenuItem(1, "Invalid", &invalid), -1);
    const int before = c.selected->selections;
    size_t from = sent();
    ASSERT_TRUE(runTask(Type::Login, keypad_, kPandora, c.user, c.password)) << c.password;
    Requests requests = sentSince(from);
    if (*c.user == '\0') {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 3u) << c.password;
      EXPECT_TRUE(isWriteOf(requests[0], kPandora, kUserName)) << requests[0];
      EXPECT_TRUE(isWriteOf(requests[1], kPandora, kPassword)) << requests[1];
      EXPECT_EQ(requests[2], request(kPandora, kStatus));
    }
    EXPECT_EQ(c.selected->selections, before + 1) << c.password;
    EXPECT_EQ(c.selected->lastReqId, kReqId);
  }
  EXPECT_EQ(valid.selections, 0);
  EXPECT_FALSE(logged("pandora-pw"));
  EXPECT_TRUE(logged("[listener@example.com] -- Credentials are valid"));

  // A session that lost its menu cannot show either result.
  keypad_.popToTop();
  ASSERT_TRUE(runTask(Type::Login, keypad_, kPandora, "listener@example.com", "pandora-pw"));
  EXPECT_EQ(shownScreen(keypad_), &task().serviceScreens().serverError);
}

TEST_F(ModuleTaskFlowTest, PandoraLogoutRefusedByTheServiceLeavesTheAccount) {
  command("account 2 credentials listener@example.com pandora-pw");
  command("account 2 refuse-logout 6");
  keypad_.pushContext();
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::Logout, keypad_, kPandora));
  EXPECT_EQ(sentSince(from), Requests{request(kPandora, kLogout)});
  EXPECT_EQ(shownScreen(keypad_), &task().serviceScreens().pandoraInvalidLogout);
  EXPECT_EQ(keypad_.contextList().end()[-2].selected().description(), "Logout Failed");
  EXPECT_EQ(module_->acctStatus(kPandora), 0);
  EXPECT_EQ(sim_->command("account 2"),
            "username listener@example.com\npassword of 10 bytes\nstatus 2\nOK\n");
  EXPECT_TRUE(seams().clearedRestores.empty());
}

TEST_F(ModuleTaskFlowTest, PandoraLogoutClearsTheAccountAndWhatPlays) {
  command("account 2 credentials listener@example.com pandora-pw");
  keypad_.pushContext();
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::Logout, keypad_, kPandora));
  settle();
  Requests requests = sentSince(from);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0], request(kPandora, kLogout));
  EXPECT_EQ(requests[1], "b2");
  EXPECT_TRUE(isWriteOf(requests[2], kPandora, kUserName));
  EXPECT_TRUE(isWriteOf(requests[3], kPandora, kPassword));
  EXPECT_EQ(sim_->command("account 2"),
            "username ---NullValue---\npassword of 15 bytes\nstatus 2\nOK\n");
  EXPECT_EQ(module_->acctStatus(kPandora), 2);
  // The keypad is back in the Pandora screen of its top menu.
  EXPECT_EQ(pandoraScreen_.selections, 1);
  EXPECT_EQ(seams().clearedRestores, std::vector<int>{ProviderMode_Pandora});
  std::vector<int> events = ui_.events();
  for (int event :
       {StreamerEvent::ChannelChange, StreamerEvent::ArtistChange, StreamerEvent::AlbumChange,
        StreamerEvent::SongChange, StreamerEvent::AlbumArtChange, StreamerEvent::SelectItemStatus})
    EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << std::hex << event;
  for (const Msg& msg : ui_.received)
    if (msg.event == StreamerEvent::ChannelChange) {
      EXPECT_EQ(msg.sData, "STOPPED");
    }
}

TEST_F(ModuleTaskFlowTest, SiriusLogoutAndLogoutsOfOtherServices) {
  size_t from = sent();
  ASSERT_TRUE(runTask(Type::Logout, keypad_, kSirius));
  Requests requests = sentSince(from);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_TRUE(isWriteOf(requests[0], kSirius, kUserName));
  EXPECT_TRUE(isWriteOf(requests[1], kSirius, kPassword));
  EXPECT_EQ(requests[2], request(kSirius, kLogout));
  expectReply(ui_, StreamerEvent::SelectItemStatus, MenuReply_Done);
  EXPECT_EQ(module_->acctStatus(kSirius), 21);

  // No account: nothing is sent and the task waits for its time-out.
  from = sent();
  queue(Type::Logout, keypad_, 7);
  run();
  EXPECT_TRUE(quietSince(from));
  EXPECT_EQ(task().type(), Type::Logout);
  task().replyNavigation();
}

}  // namespace
