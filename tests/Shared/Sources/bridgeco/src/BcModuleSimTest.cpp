// The link against the simulated module (sim/modulesim.py), end to end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>

#include "BcIO.h"
#include "BcLinkFixture.h"
#include "BcReg.h"
#include "SocketManager.h"
#include "dbstrm.h"

namespace {

// The simulated module as a child process on free ports.
class ModuleSim {
 public:
  ModuleSim() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", SIM_MODULE_SCRIPT, "--port", "0", "--control-port", "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    stdout_ = out[0];
    modulePort_ = portAfter("module port ");
    controlPort_ = portAfter("control port ");
  }
  ~ModuleSim() {
    if (control_ >= 0) close(control_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) close(stdout_);
  }

  int modulePort() const { return modulePort_; }

  // Sends one control command and returns its answer up to "OK" or "ERR".
  std::string command(const std::string& line) {
    if (control_ < 0) control_ = connectTo(controlPort_);
    std::string text = line + "\n";
    if (write(control_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    std::string answer;
    while (answer.find("OK\n") == std::string::npos && answer.find("ERR") == std::string::npos) {
      pollfd ready{control_, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) break;
      char buffer[4096];
      ssize_t n = read(control_, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
  }

 private:
  // Reads the simulator's start-up lines up to the port after the label.
  int portAfter(const std::string& label) {
    while (lines_.find(label) == std::string::npos || lines_.find('\n', lines_.find(label)) == std::string::npos) {
      pollfd ready{stdout_, POLLIN, 0};
      if (poll(&ready, 1, 30000) <= 0) return 0;  // python starts slowly on a busy machine
      char c;
      if (read(stdout_, &c, 1) != 1) return 0;
      lines_ += c;
    }
    return std::stoi(lines_.substr(lines_.find(label) + label.size()));
  }

  static int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  pid_t pid_ = -1;
  int stdout_ = -1;
  int control_ = -1;
  int modulePort_ = 0;
  int controlPort_ = 0;
  std::string lines_;
};

class BcModuleSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initRegisterTable();
    ASSERT_GT(sim_.modulePort(), 0);
    RegisterDebugStream("bcsim capture", &log_);
    RedirectDebugStream("cbcio=Sbcsim capture");
    io_ = new BcIO(&sink_, "127.0.0.1", sim_.modulePort());
    manager_.AddConnection(io_);
  }
  void TearDown() override {
    RedirectDebugStream("cbcio=n");
    UnregisterDebugStream("bcsim capture");
  }

  // Serves the link until the condition holds or ten seconds pass.
  bool pumpUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      manager_.Wait(50);
      manager_.Dispatch();
    }
    return true;
  }

  ModuleSim sim_;
  RecordingSink sink_;
  CSocketManager manager_;
  BcIO* io_ = nullptr;
  std::ostringstream log_;
};

}  // namespace

TEST_F(BcModuleSimTest, AKeyPressReachesTheModuleAndItsViewComesBackJoined) {
  EXPECT_EQ(io_->sendDrcCmd(0xac, 0), 5);
  ASSERT_TRUE(pumpUntil([this] { return !sink_.commands.empty(); }));
  EXPECT_NE(sim_.command("log").find("RX 00 48 ac 00 ff | FW reg 72 [ac 00]\n"), std::string::npos);
  const BcCmd& view = sink_.commands[0];
  EXPECT_EQ(view.getReg(), BC_REG_DRC);
  EXPECT_EQ(view.getString().rfind("<view id=\"browse\">", 0), 0u);
  EXPECT_EQ(view.getString().substr(view.getString().size() - 7), "</view>");
  EXPECT_NE(log_.str().find(" process 2 part DRC MSG size "), std::string::npos) << log_.str();
}

TEST_F(BcModuleSimTest, ScriptedViewsAndReadsArrive) {
  std::string view = "<view id=\"play\">";
  for (int i = 0; i < 30; ++i) view += "<text id=\"t" + std::to_string(i) + "\">text " + std::to_string(i) + "</text>";
  view += "</view>";
  ASSERT_GT(view.size(), 512u);
  ASSERT_EQ(sim_.command("view " + view), "OK\n");
  ASSERT_TRUE(pumpUntil([this] { return !sink_.commands.empty(); }));
  EXPECT_EQ(sink_.commands[0].getString(), view);
  size_t parts = (view.size() + 255) / 256;
  EXPECT_NE(log_.str().find(" process " + std::to_string(parts) + " part DRC MSG size " + std::to_string(view.size() + 4)),
            std::string::npos);

  io_->sendLongRead(BC_REG_IMAGE_VERSION, nullptr, 0);
  io_->sendLongRead(BC_REG_BSL_VERSION, nullptr, 0);
  io_->sendLongRead(BC_REG_CNE_VERSION, nullptr, 0);
  io_->sendShortRead(BC_REG_DEVICE_STATUS, 0, 0);
  ASSERT_TRUE(pumpUntil([this] { return sink_.commands.size() == 5; }));
  EXPECT_EQ(sink_.commands[1].getString().substr(0, 1), "I");
  EXPECT_EQ(sink_.commands[2].getString().substr(0, 1), "B");
  EXPECT_EQ(sink_.commands[3].getString().substr(0, 1), "C");
  EXPECT_EQ(sink_.commands[4].getData0(), 0x21);

  io_->sendLongWrite(BC_REG_DEVICE_NAME, "Kitchen");
  EXPECT_TRUE(pumpUntil([this] { return sim_.command("dump").find("reg 88: 4b 69 74 63 68 65 6e\n") != std::string::npos; }));
}

TEST_F(BcModuleSimTest, FaultsAreDroppedAndTheLinkGoesOn) {
  StderrCapture err;
  for (const char* fault : {"unknown-register", "wrong-access", "type4", "short-packet", "length-mismatch",
                            "bad-escape", "overlong"}) {
    sink_.commands.clear();
    ASSERT_EQ(sim_.command(std::string("fault ") + fault), "OK\n") << fault;
    ASSERT_EQ(sim_.command("packet 0 17 25 00"), "OK\n");
    ASSERT_TRUE(pumpUntil([this] { return !sink_.commands.empty(); })) << fault;
    EXPECT_EQ(sink_.commands.size(), 1u) << fault;
    EXPECT_EQ(sink_.commands[0].getData0(), 0x25) << fault;
  }
  EXPECT_EQ(log_.str().find("Warning: Dropping invalid") != std::string::npos, true);

  ASSERT_EQ(sim_.command("fault early-close"), "OK\n");
  EXPECT_TRUE(pumpUntil([this] { return !io_->isUp(); }));
  EXPECT_TRUE(sink_.commands.size() == 1u);
}
