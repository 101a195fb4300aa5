// A QIO client against the built tree with the program's request tables, a
// Streamer and its task processor: a subscription to a module-backed
// variable or a write it accepts becomes a task that the processor hands to
// the module task; a write the variable refuses queues nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "BcModule.h"
#include "BcModuleTestAccess.h"
#include "BcReg.h"
#include "Locale.h"
#include "QVSocketServer.h"
#include "QioClient.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "Streamer.h"
#include "StreamerTreeFixture.h"
#include "StrovelServices.h"
#include "TaskProcKit.h"

namespace {

// Keeps the network and Wi-Fi tasks it is given as "Type d1 [string1]".
class KeepingModuleTask : public RecordingModuleTask {
 public:
  using RecordingModuleTask::RecordingModuleTask;
  std::vector<std::string> taken;
  void getNetworkCfg() override { keep(); }
  void setNetworkCfg() override { keep(); }
  void getWiFiCfg() override { keep(); }
  void setWiFiCfg() override { keep(); }

 private:
  void keep() {
    taken.push_back(std::string(typeName()) + " " + std::to_string(d1()) +
                    (string1().empty() ? "" : " " + string1()));
    taskDone();
  }
};

using KeepingTaskProc = TaskProcWith<KeepingModuleTask>;

// The Streamer with the task processor behind it.
class ProcessorStreamer : public Streamer {
 public:
  ProcessorStreamer() : Streamer("strovel"), proc(module, &subscribers) {}
  BcModule& bcModule() override { return module; }
  void queueOnTaskProc(const StreamerTask& task) override { proc.queueTask(task); }
  void postToTaskProc(const Msg& msg) override { proc.post(msg); }

  BcModule module;
  std::vector<std::string> subscribers;
  KeepingTaskProc proc;
};

class QioThroughStreamerTest : public StreamerTreeFixture {
 protected:
  void SetUp() override {
    StreamerTreeFixture::SetUp();
    if (BcReg::initCount() == 0) BcReg::init();
    STROVEL_InstallTreeServices();
    build();
    streamer_.reset(new ProcessorStreamer);
    recording_.reset(new RecordingStreamer(&streamer_->session(), streamer_.get()));
    streamer_->proc.start();
    moduleHasStarted(streamer_->module);
    qio_.reset(new TreeQioLink);
  }
  void TearDown() override {
    qio_.reset();
    recording_.reset();
    streamer_.reset();
    StreamerTreeFixture::TearDown();
  }
  std::string exchange(const std::string& line) { return qio_->exchange(line); }
  std::vector<std::string> taken() {
    std::vector<std::string> tasks = streamer_->proc.recorder().taken;
    streamer_->proc.recorder().taken.clear();
    return tasks;
  }

  // The Streamer's screens translate their labels when they are built.
  Locale locale_;
  std::unique_ptr<ProcessorStreamer> streamer_;
  std::unique_ptr<RecordingStreamer> recording_;
  std::unique_ptr<TreeQioLink> qio_;
};

TEST_F(QioThroughStreamerTest, ModuleBackedVariablesReachTheTaskProcessor) {
  const std::string subscribed = exchange("S 6.3.7.9.0.0 string");
  EXPECT_EQ(std::string::npos, subscribed.find("N ")) << subscribed;
  EXPECT_EQ(std::vector<std::string>{"GetNetworkCfg 3"}, taken());

  for (const char* admin : {"W 6.3.7.9.0.3 10.0.0.5", "W 6.3.7.9.0.4 255.255.255.0",
                            "W 6.3.7.9.0.5 10.0.0.1", "W 6.3.7.9.0.6 10.0.0.2"})
    EXPECT_EQ("S\n", exchange(admin)) << admin;
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ("S\n", exchange("W 6.3.7.9.0.2 1"));
  EXPECT_EQ(
      std::vector<std::string>{"SetNetworkCfg 0 false||10.0.0.5|255.255.255.0|10.0.0.1|10.0.0.2|"},
      taken());

  for (const char* wifi : {"W 6.6.7.3.0.0 home|net", "W 6.6.7.3.0.1 WPA2PSK", "W 6.6.7.3.0.2 AES",
                           "W 6.6.7.3.0.3 pass", "W 6.6.7.1 1"})
    EXPECT_EQ("S\n", exchange(wifi)) << wifi;
  EXPECT_EQ(std::vector<std::string>{"SetWiFiCfg 3 home\\|net|WPA2PSK|AES|pass"}, taken());

  const std::string refused = exchange("W 6.3.7.9.0.2 2");
  EXPECT_EQ(0u, refused.rfind("E write failed", 0)) << refused;
  EXPECT_TRUE(taken().empty());
}

}  // namespace
