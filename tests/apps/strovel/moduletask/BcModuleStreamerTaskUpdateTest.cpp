// The Update task of the module firmware update runs against the module fake
// (one case on the Python stand-in, sim/modulesim.py) and stand-in image
// files (sim/strovel/bcdimage.py)
// in a device tree: the status each run ends with, what it prints, what it
// reads from and writes to the module, and the settings file it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BcModuleStreamerTask.h"
#include "BcReg.h"
#include "DeviceRoot.h"
#include "Locale.h"
#include "LoopbackListener.h"
#include "MenuTestScreens.h"
#include "ModuleForTest.h"
#include "ProductIdentity.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "SocketManager.h"
#include "StartupConfig.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "StdoutCapture.h"
#include "StreamSession.h"
#include "StreamerBcModule.h"
#include "StreamerTaskProc.h"
#include "TaskProcKit.h"
#include "TestTopLevel.h"
#include "TimeVal.h"
#include "Timer.h"
#include "dbstrm.h"

namespace {

using Type = StreamerTaskType;
using UpdateProc = TaskProcWith<BcModuleStreamerTask>;

const char kSettingsFile[] = "/opt/halvaine/log/preUpdate0.cfg";
const char kBootLoaderImage[] = "/opt/halvaine/images/bc/bsl.bcd";
const char kApplicationImage[] = "/opt/halvaine/images/bc/app.bcd";
const char kPartnerPassword[] = "0123456789abcdef0123456789ABCDEF";

// The images the module runs unless a test says otherwise.
const char kBootLoaderText[] = "BSLV01020304";
const char kAppText[] = "BCAPPV000123";
constexpr int kAppBuild = 3560;
constexpr int kAppStamp = 50462976;
const std::string kAppVersion = std::string(kAppText) + "3560" + "50462976";

// A software timer of another part of the program.
bool otherTimerRan = false;
void noteOtherTimer(uint16_t) { otherTimerRan = true; }

TestScreen& requester() {
  static TestScreen screen("Streamer");
  return screen;
}

std::string hexOf(const std::string& text) {
  std::string hex;
  char byte[4];
  for (unsigned char c : text) {
    std::snprintf(byte, sizeof byte, "%02x ", c);
    hex += byte;
  }
  return hex;
}

class UpdateTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(sim_->modulePort(), 0);
    for (const char* path : {"6", "6.6", "6.6.4", "6.6.4.0"})
      if (!theQVTree.exists(QVPath(path))) theQVTree.add(QVPath(path), new QVBranch("b", 1), false);
    module_.reset(
        new StreamerBcModule(manager_, "127.0.0.1", sim_->modulePort(), acpBridge_.port()));
    BcModule::setCneWritePause(TimeVal(0, 0));
    TIMER_Init();
    STREAMER_InstallModuleTaskServices(
        {[] { return static_cast<StreamSession*>(nullptr); }, [](StreamSession&) {}});
    // The default device name follows the host name.
    PRODUCT_InstallHostNameSource({[](char* buffer, size_t size) {
      std::snprintf(buffer, size, "%s", "OrvlnN6-0A1B2C");
      return 0;
    }});
    setModuleVersions(kBootLoaderText, kAppVersion);
    makeImages(kBootLoaderText, kAppText, kAppBuild, kAppStamp);
    root_.write("/opt/halvaine/log/.keep", "");
    root_.write("/opt/halvaine/conf/pandora_partner_password",
                std::string(kPartnerPassword) + "\n");
  }
  void TearDown() override {
    proc_.reset();
    BcModule::setCneWritePause(TimeVal(1, 0));
    STREAMER_ResetModuleTaskServices();
    PRODUCT_InstallHostNameSource({gethostname});
    theQVTree.remove(QVPath("6"));
  }

  BcModuleStreamerTask& task() { return proc_->recorder(); }
  // The software clock, which stands still otherwise, moves on by ticks of
  // 10 ms; the timers that fall due run, and the machines after each tick.
  void clockTicks(unsigned count) {
    for (unsigned passed = 0; passed < count; ++passed) {
      TIMER_Tick();
      TIMER_MainTimerUpdate();
      run();
    }
  }

  // What the module reports as its boot-loader and image versions.
  void setModuleVersions(const std::string& bootLoader, const std::string& image) {
    bootLoaderVersion_ = bootLoader;
    imageVersion_ = image;
    sim_->command("set 38 " + hexOf("B" + bootLoader));
    sim_->command("set 37 " + hexOf("I" + image));
  }
  void makeImages(const std::string& bootLoader, const std::string& app, int build, int stamp) {
    run("--images " + root_.path() + " --bsl " + bootLoader + " --app " + app + "," +
        std::to_string(build) + "," + std::to_string(stamp));
  }
  // One stand-in image file at a device path.
  void makeImage(const char* file, const std::string& options) {
    run(root_.path() + file + " " + options);
  }
  static void run(const std::string& arguments) {
    const std::string command = SIM_PYTHON " " BCDIMAGE_SCRIPT " " + arguments + " > /dev/null";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
  }

  // Reads the versions into the module link's cache, as the ModuleVersion
  // tasks before the Update task do, and starts a fresh processor.
  void start() {
    proc_.reset();  // one processor at a time bears the name
    proc_.reset(new UpdateProc(*module_, &subscribers_));
    module_->setEventHandler(proc_.get());
    proc_->start();
    module_->versionRead(BC_VERSION_BSL);
    module_->versionRead(BC_VERSION_IMAGE);
    ASSERT_TRUE(serveUntil(manager_, [this] {
      run();
      return module_->bslVersion() == bootLoaderVersion_ &&
             module_->imageVersion() == imageVersion_;
    }));
    mark();
  }
  // Runs one Update task until it reports its status; the status, or -1.
  // A pause of the task runs its length; pausesPassed_ counts them.
  int update(int type, uint32_t flags = 0) {
    start();
    queue(type, flags);
    StreamerRecord& record = RecordingStreamer::record();
    const bool ended = serveUntil(manager_, [&] {
      run();
      if (task().paused()) {
        ++pausesPassed_;
        clockTicks(BcModuleStreamerTask::kPauseTicks);
      }
      return !record.reportedErrors.empty();
    });
    settle();
    return ended ? record.reportedErrors.front() : -1;
  }
  // Queues one Update task on a started processor, its reported statuses
  // cleared.
  void queue(int type, uint32_t flags = 0) {
    proc_->queueTask(StreamerTask(Type::Update, &requester(), &session_, 0, type, flags, "", ""));
    RecordingStreamer::record().reportedErrors.clear();
  }
  // Queues one Update task and serves until it waits out one of its pauses;
  // false when it never does.
  bool queueUntilPaused(int type, uint32_t flags = 0) {
    queue(type, flags);
    return serveUntil(manager_, [&] {
      run();
      return task().paused();
    });
  }
  // The writes sent last take a moment to reach the module over its link;
  // its control channel, which the checks ask, is another connection. Serves
  // until the module has taken them and its answers are in and handled.
  void settle() {
    serveUntil(manager_, [&] {
      run();
      return sim_->caughtUp(traffic_);
    });
  }
  int preUpdate(uint32_t flags = 0) { return update(StartupPreUpdate, flags); }
  int postUpdate() { return update(StartupPostUpdate); }
  void run() {
    for (int pass = 0; pass < 4; ++pass) theStateMachineMgr().processEvents();
  }

  // Lines of a control command's answer, without its "OK".
  std::vector<std::string> answerLines(const std::string& command) {
    std::vector<std::string> lines;
    std::istringstream answer(sim_->command(command));
    for (std::string line; std::getline(answer, line);)
      if (line != "OK") lines.push_back(line);
    return lines;
  }
  // The register-69 requests since the last mark(), as "R path", "W
  // path=value", "P key" and "U key=value".
  std::vector<std::string> cneRequests() {
    std::vector<std::string> all = answerLines("requests");
    return std::vector<std::string>(
        all.begin() + static_cast<long>(std::min(requestMark_, all.size())), all.end());
  }
  std::vector<std::string> writes() {
    std::vector<std::string> only;
    for (const std::string& r : cneRequests())
      if (r[0] == 'W' || r[0] == 'U') only.push_back(r);
    return only;
  }
  // The register-53 writes since the last mark(), as the profile characters.
  std::string profileWrites() {
    std::string written;
    std::vector<std::string> log = answerLines("log");
    for (size_t i = logMark_; i < log.size(); ++i) {
      const std::string& line = log[i];
      size_t at = line.find("| FW reg 53 [");
      if (line.rfind("RX ", 0) == 0 && at != std::string::npos)
        written += static_cast<char>(std::stoi(line.substr(at + 13, 2), nullptr, 16));
    }
    return written;
  }
  // The next case's requests and writes start here.
  void mark() {
    requestMark_ = answerLines("requests").size();
    logMark_ = answerLines("log").size();
  }

  // The module task's screens translate their texts.
  Locale locale_;
  DeviceRoot root_;
  // The case that runs on the Python stand-in over TCP, so that it and the
  // link's TCP default stay covered end to end.
  std::unique_ptr<ModuleStandIn> sim_ = moduleForCurrentTest(
      {"UpdateTaskTest.UpdateNeededSavesTheModuleSettingsAndPreparesProfile3"});
  LinkTraffic traffic_;
  CSocketManager manager_;  // owns the links
  // The authentication bridge the proxy's relay client connects to.
  LoopbackListener acpBridge_;
  // Built with its links once the module is there.
  std::unique_ptr<StreamerBcModule> module_;
  TestTopLevel topLevel_;
  StreamSession session_{"Streamer", topLevel_, StreamSession::Kind::Streamer};
  RecordingStreamer streamer_{&session_, &requester()};
  std::vector<std::string> subscribers_;
  std::unique_ptr<UpdateProc> proc_;
  std::string bootLoaderVersion_;
  std::string imageVersion_;
  size_t requestMark_ = 0;
  size_t logMark_ = 0;
  int pausesPassed_ = 0;
};

// The settings a pre-update run reads and saves from the module by default,
// in the order of the file.
const std::vector<std::string> kSavedKeys = {
    "reg53_ActiveProfile",
    "Application/NetIF/mode",
    "Networking/DrvCfg/WlanCfg/ActiveProfile",
    "Networking/DrvCfg/WlanCfg/CountryCode",
    "Networking/DrvCfg/WlanCfg/Profile1/IBSS",
    "Networking/DrvCfg/WlanCfg/Profile1/Security",
    "Networking/DrvCfg/WlanCfg/Profile1/SSID",
    "Networking/DrvCfg/WlanCfg/Profile1/IpConfig",
    "Networking/DrvCfg/WlanCfg/Profile1/ProfileName",
    "Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Cipher",
    "Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Passphrase",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Authentication",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/KeyIndex",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key0",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key1",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key2",
    "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key3",
    "Networking/IpCfg/DeviceName",
    "Pandora/Username",
    "Pandora/Password",
    // Module firmware 3547 to 3572 keeps the SiriusXM account here.
    "SiriusXM2/UserName",
    "SiriusXM2/UserPassword",
};

std::vector<std::string> keysOf(const std::string& file) {
  std::vector<std::string> keys;
  std::istringstream lines(file);
  for (std::string line; std::getline(lines, line);) keys.push_back(line.substr(0, line.find('=')));
  return keys;
}

TEST_F(UpdateTaskTest, NothingToUpdateEndsBeforeAnyModuleRead) {
  struct Case {
    const char* what;
    const char* keptFile;  // null: none
    int status;
    bool fileStays;
  } cases[] = {
      {"no settings file", nullptr, 0, false},
      {"a complete settings file", "a=1\nPRE_UPDATE_COMPLETE=TRUE\n", 7, true},
      {"an unfinished settings file", "a=1\nb=2\n", 0, false},
      {"an empty settings file", "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.keptFile != nullptr) root_.write(kSettingsFile, c.keptFile);
    StdoutCapture out;
    EXPECT_EQ(c.status, preUpdate());
    EXPECT_NE(std::string::npos, out.text().find("   Pre-Update SUCCESS with status code " +
                                                 std::to_string(c.status) + "\n"))
        << out.text();
    EXPECT_EQ(c.fileStays, root_.exists(kSettingsFile));
    if (c.keptFile != nullptr && !c.fileStays) {
      EXPECT_NE(std::string::npos, out.text().find("      Data file invalid. Removing...\n"
                                                   "         File removed.\n"));
    }
    EXPECT_TRUE(cneRequests().empty());
  }
}

TEST_F(UpdateTaskTest, UnreadableImagesEndWithTheirStatus) {
  struct Case {
    const char* file;
    const char* options;
    int status;
    std::string error;
  } cases[] = {
      {kBootLoaderImage, "--text BSLV01020304 --magic bCoE", 4,
       std::string("Invalid file type [bCoE] for ") + kBootLoaderImage},
      {kBootLoaderImage, "--size 31", 4, std::string("Unable to read file ") + kBootLoaderImage},
      {kApplicationImage, "--magic xCoD", 5,
       std::string("Invalid file type [xCoD] for ") + kApplicationImage},
      {kApplicationImage, nullptr, 5, std::string("Unable to open file ") + kApplicationImage},
  };
  const std::string goodBootLoader = root_.read(kBootLoaderImage);
  const std::string goodApplication = root_.read(kApplicationImage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    root_.write(kBootLoaderImage, goodBootLoader);
    root_.write(kApplicationImage, goodApplication);
    if (c.options != nullptr)
      makeImage(c.file, c.options);
    else
      std::remove((root_.path() + c.file).c_str());
    StdoutCapture out;
    EXPECT_EQ(c.status, preUpdate());
    EXPECT_NE(std::string::npos,
              out.text().find("   " + c.error + "\n\n   Pre-Update FAILED with status code " +
                              std::to_string(c.status) + "\n"))
        << out.text();
    EXPECT_TRUE(cneRequests().empty());
  }
}

TEST_F(UpdateTaskTest, VersionComparison) {
  struct Case {
    const char* what;
    std::string moduleBootLoader;
    std::string moduleImage;
    int status;
  } cases[] = {
      // Only the first 12 characters of the module's boot-loader text count.
      {"longer boot-loader text", std::string(kBootLoaderText) + "-rc2", kAppVersion, 0},
      {"application differs", kBootLoaderText, std::string(kAppText) + "356150462976", 1},
      {"boot loader differs", "BSLV01020399", kAppVersion, 2},
      {"both differ", "BSLV01020399", std::string(kAppText) + "3560", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setModuleVersions(c.moduleBootLoader, c.moduleImage);
    std::remove((root_.path() + kSettingsFile).c_str());
    StdoutCapture out;
    EXPECT_EQ(c.status, preUpdate());
    EXPECT_NE(std::string::npos, out.text().find("      Should be: 3560.03020100\n")) << out.text();
  }
}

TEST_F(UpdateTaskTest, UpdateNeededSavesTheModuleSettingsAndPreparesProfile3) {
  setModuleVersions(kBootLoaderText, std::string(kAppText) + "355950462976");
  sim_->command("cne Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Passphrase wifi-secret");
  sim_->command("cne Networking/DrvCfg/WlanCfg/Profile1/WEP/Key0 wep-secret");
  sim_->command("cne Pandora/Password pandora-secret");
  sim_->command("cne Networking/IpCfg/DeviceName ---NullValue---");
  const mode_t umaskBefore = umask(0);
  StdoutCapture out;
  EXPECT_EQ(1, preUpdate());
  umask(umaskBefore);

  // Every preserved setting was read, one at a time, and saved in order.
  const std::string file = root_.read(kSettingsFile);
  std::vector<std::string> keys = kSavedKeys;
  keys.push_back("PRE_UPDATE_COMPLETE");
  EXPECT_EQ(keys, keysOf(file));
  EXPECT_NE(std::string::npos, file.find("\nApplication/NetIF/mode=wireless\n"));
  EXPECT_NE(std::string::npos, file.find("\nNetworking/IpCfg/DeviceName=N6Player0A1B2C\n"));
  EXPECT_NE(std::string::npos, file.find("WPAPSK/Passphrase=wifi-secret\n"));
  EXPECT_NE(std::string::npos, file.find("\nPRE_UPDATE_COMPLETE=TRUE\n"));
  EXPECT_EQ(0u, file.find("reg53_ActiveProfile=0\n"));
  struct stat info {};
  ASSERT_EQ(0, stat((root_.path() + kSettingsFile).c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777);

  // Secrets never reach the output; every other value does.
  const std::string text = out.text();
  for (const char* secret : {"wifi-secret", "wep-secret", "pandora-secret"})
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
  EXPECT_NE(std::string::npos, text.find("      Pandora/Password = [HIDDEN]\n"));
  EXPECT_NE(std::string::npos,
            text.find("      Networking/DrvCfg/WlanCfg/Profile1/WEP/Key0 = [HIDDEN]\n"));
  EXPECT_NE(std::string::npos,
            text.find("      Networking/DrvCfg/WlanCfg/Profile1/SSID = [NULL]\n"));
  EXPECT_NE(std::string::npos, text.find("      persparam HWID = 0x000000bd:0x00000000\n"));
  EXPECT_NE(std::string::npos, text.find("   Checking HWID... OK\n"));
  EXPECT_NE(std::string::npos, text.find("\n   Pre-Update SUCCESS with status code 1\n"));

  // Profile 3 went to the module, its address made from the module index.
  std::vector<std::string> written = writes();
  EXPECT_EQ((std::vector<std::string>{"W Networking/IpCfg/Config3/DHCPClient=0",
                                      "W Networking/IpCfg/Config3/IP=192.168.254.101",
                                      "W Networking/IpCfg/Config3/Mask=255.255.255.0"}),
            written);
  EXPECT_EQ("3", profileWrites());
  EXPECT_EQ(0, pausesPassed_);
}

TEST_F(UpdateTaskTest, ForcedRunOnStaticProfileWithWrongHardwareId) {
  sim_->command("set 53 31 00");
  sim_->command("persparam HWID 0x00000003:0x00000000");
  StdoutCapture out;
  EXPECT_EQ(0, preUpdate(BcModuleStreamerTask::kPreUpdateForce));
  const std::string text = out.text();
  EXPECT_NE(std::string::npos, text.find("   !! Force flag is set. Preparing for update.\n"));
  EXPECT_NE(std::string::npos,
            text.find("      reg53_ActiveProfile = 1  ( will back up Static IP information )\n"));
  // The static addresses are read after the other settings and saved too.
  std::vector<std::string> keys = keysOf(root_.read(kSettingsFile));
  ASSERT_EQ(kSavedKeys.size() + 10, keys.size());
  EXPECT_EQ("Networking/IpCfg/Config1/DHCPClient", keys[kSavedKeys.size()]);
  EXPECT_EQ("Networking/IpCfg/Config1/ProxyServerPort", keys[kSavedKeys.size() + 8]);
  EXPECT_NE(std::string::npos, text.find("   Checking HWID... INCORRECT\n"
                                         "   Setting  HWID to 0x000000bd:0x00000000\n"));
  std::vector<std::string> written = writes();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ("U HWID=189", written.back());
  EXPECT_EQ(1, pausesPassed_);
}

// The module gets a second to store the restored HWID before the run ends;
// the loop goes on meanwhile (a timer of another part runs).
TEST_F(UpdateTaskTest, TheRunEndsASecondAfterTheHardwareIdWrite) {
  sim_->command("persparam HWID 0x00000003:0x00000000");
  StdoutCapture out;
  start();
  ASSERT_TRUE(queueUntilPaused(StartupPreUpdate, BcModuleStreamerTask::kPreUpdateForce));
  StreamerRecord& record = RecordingStreamer::record();
  settle();
  ASSERT_FALSE(writes().empty());
  EXPECT_EQ("U HWID=189", writes().back());
  otherTimerRan = false;
  TIMER_SetOneShotTimer(10, noteOtherTimer, 0);
  clockTicks(BcModuleStreamerTask::kPauseTicks - 1);
  EXPECT_TRUE(otherTimerRan);
  EXPECT_TRUE(record.reportedErrors.empty());
  EXPECT_EQ(std::string::npos, out.text().find("Pre-Update SUCCESS"));

  clockTicks(1);
  ASSERT_EQ(std::vector<int>{0}, record.reportedErrors);
  EXPECT_NE(std::string::npos, out.text().find("\n   Pre-Update SUCCESS with status code 0\n"));
  EXPECT_EQ("U HWID=189", writes().back());
}

TEST_F(UpdateTaskTest, ForcedRunCanLeaveProfile3) {
  EXPECT_EQ(0, preUpdate(BcModuleStreamerTask::kPreUpdateForce |
                         BcModuleStreamerTask::kPreUpdateKeepProfile3));
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ("", profileWrites());
  EXPECT_TRUE(root_.exists(kSettingsFile));
}

TEST_F(UpdateTaskTest, KeptFileWithUpdateNeededSkipsTheModule) {
  setModuleVersions("BSLV01020399", kAppVersion);
  root_.write(kSettingsFile, "a=1\nPRE_UPDATE_COMPLETE=TRUE\n");
  StdoutCapture out;
  EXPECT_EQ(2, preUpdate());
  EXPECT_NE(std::string::npos,
            out.text().find("   Pre-Update skipping data extraction from module\n"));
  EXPECT_EQ("a=1\nPRE_UPDATE_COMPLETE=TRUE\n", root_.read(kSettingsFile));
  // No read; only profile 3 is written.
  EXPECT_EQ(3u, cneRequests().size());
  EXPECT_EQ("3", profileWrites());
}

TEST_F(UpdateTaskTest, SettingsFileThatCannotBeWritten) {
  setModuleVersions(kBootLoaderText, std::string(kAppText) + "355950462976");
  std::remove((root_.path() + "/opt/halvaine/log/.keep").c_str());
  std::remove((root_.path() + "/opt/halvaine/log").c_str());
  StdoutCapture out;
  EXPECT_EQ(6, preUpdate());
  EXPECT_NE(std::string::npos, out.text().find("   Error: Could not open Config File!\n\n"
                                               "   Pre-Update FAILED with status code 6\n"))
      << out.text();
  EXPECT_TRUE(writes().empty());
}

// The restored settings go out one a second while the task holds: the
// processor's time-out does not end it meanwhile, and the file goes and the
// run ends only a second after the last entry.
TEST_F(UpdateTaskTest, PostUpdateWritesOneSettingASecondAndEndsAfterTheLast) {
  root_.write(kSettingsFile, "reg53_ActiveProfile=2\nUSB/Present=1\nPRE_UPDATE_COMPLETE=TRUE\n");
  BcModule::setCneWritePause(TimeVal(1, 0));
  start();
  ASSERT_TRUE(queueUntilPaused(StartupPostUpdate));
  StreamerRecord& record = RecordingStreamer::record();
  settle();
  ASSERT_EQ(1u, writes().size());
  // Longer than the processor gives a module answer.
  for (unsigned passed = 0; passed <= TaskProcTicks::kTask; passed += HSMBaseTime) {
    StateMachineTimer::tick(0);
    run();
  }
  EXPECT_TRUE(task().paused());

  constexpr size_t kEntries = 6;  // the product's own settings, USB/Present among them
  for (size_t written = 1; written < kEntries; ++written) {
    clockTicks(BcModuleStreamerTask::kPauseTicks - 1);
    settle();
    EXPECT_EQ(written, writes().size());
    clockTicks(1);
    settle();
    EXPECT_EQ(written + 1, writes().size());
  }
  clockTicks(BcModuleStreamerTask::kPauseTicks - 1);
  EXPECT_TRUE(record.reportedErrors.empty());
  EXPECT_TRUE(root_.exists(kSettingsFile));
  clockTicks(1);
  EXPECT_EQ(std::vector<int>{0}, record.reportedErrors);
  EXPECT_FALSE(root_.exists(kSettingsFile));
  EXPECT_EQ("W cneGroup/ModelName=Halvaine N6", writes().back());
}

TEST_F(UpdateTaskTest, PostUpdateRestoresTheSettingsWithTheProductsOwn) {
  root_.write(kSettingsFile,
              "reg53_ActiveProfile=2\n"
              "Pandora/Password=pandora-secret\n"
              "Pandora/PartnerPassword=stale\n"
              "USB/Present=1\n"
              "Application/NetIF/mode=wired\n"
              "Networking/IpCfg/DeviceName=\n"
              "PRE_UPDATE_COMPLETE=TRUE\n");
  StdoutCapture out;
  EXPECT_EQ(0, postUpdate());
  EXPECT_EQ("2", profileWrites());
  // In key order; the product's values replace the file's.
  EXPECT_EQ((std::vector<std::string>{
                "W Application/NetIF/mode=wired",
                "W Capabilities/WHA/ForceTranscoding=1",
                "W Networking/IpCfg/DeviceName=",
                "W Pandora/DeviceModel=halvaine_n6",
                "W Pandora/PartnerPassword=" + std::string(kPartnerPassword),
                "W Pandora/Password=pandora-secret",
                "W System/Nap/VolumeControl=0",
                "W USB/Present=0",
                "W cneGroup/ModelName=Halvaine N6",
            }),
            writes());
  EXPECT_FALSE(root_.exists(kSettingsFile));
  const std::string text = out.text();
  EXPECT_NE(std::string::npos,
            text.find(" OK\n\n   Restoring...\n      Active Profile (reg 53) = 2\n"));
  EXPECT_NE(std::string::npos, text.find("      Pandora/PartnerPassword = [HIDDEN]\n"));
  EXPECT_NE(std::string::npos, text.find("      Networking/IpCfg/DeviceName = [NULL]\n"));
  EXPECT_NE(std::string::npos, text.find("\n   Post-Update SUCCESS with status code 0\n"));
  for (const char* secret : {"pandora-secret", kPartnerPassword})
    EXPECT_EQ(std::string::npos, text.find(secret));
}

// A device without the partner password file still gets the product's
// partner password in place of the one the settings file kept, and neither
// standard output nor any debug stream shows it.
TEST_F(UpdateTaskTest, PostUpdateWithoutThePartnerFileWritesTheBuiltInOne) {
  std::remove((root_.path() + kPartnerPasswordFile).c_str());
  root_.write(kSettingsFile,
              "reg53_ActiveProfile=2\n"
              "Pandora/PartnerPassword=stale\n"
              "PRE_UPDATE_COMPLETE=TRUE\n");
  char logPath[] = "/tmp/updatelogXXXXXX";
  const int fd = mkstemp(logPath);
  ASSERT_GE(fd, 0);
  close(fd);
  RedirectAllDebugStreams(std::string("f") + logPath);
  StdoutCapture out;
  const int status = postUpdate();
  RedirectAllDebugStreams("n");
  std::ifstream in(logPath);
  std::stringstream logged;
  logged << in.rdbuf();
  unlink(logPath);

  EXPECT_EQ(0, status);
  const std::vector<std::string> written = writes();
  EXPECT_NE(std::find(written.begin(), written.end(),
                      std::string("W Pandora/PartnerPassword=") + kBuiltInPartnerPassword),
            written.end());
  EXPECT_EQ(std::find(written.begin(), written.end(), "W Pandora/PartnerPassword=stale"),
            written.end());
  EXPECT_NE(std::string::npos, out.text().find("      Pandora/PartnerPassword = [HIDDEN]\n"));
  EXPECT_FALSE(logged.str().empty());
  EXPECT_EQ(std::string::npos, out.text().find(kBuiltInPartnerPassword));
  EXPECT_EQ(std::string::npos, logged.str().find(kBuiltInPartnerPassword));
}

TEST_F(UpdateTaskTest, PostUpdateWithoutUsableFileOrProfile) {
  struct Case {
    const char* what;
    const char* file;  // null: none
    int status;
    const char* printed;
    const char* profile;  // register-53 writes
  } cases[] = {
      {"no file", nullptr, 1, " Error!\n\n   Post-Update FAILED with status code 1\n", ""},
      {"a file with no setting", "# nothing\n", 1,
       "!\n\n   Post-Update FAILED with status code 1\n", ""},
      {"no active profile", "a/b=1\n", 0, "      !! Warning: No Active Profile set in ", ""},
      {"a profile of two characters", "reg53_ActiveProfile=12\na/b=1\n", 0,
       "      !! Warning: No Active Profile set in ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file != nullptr) root_.write(kSettingsFile, c.file);
    StdoutCapture out;
    EXPECT_EQ(c.status, postUpdate());
    EXPECT_NE(std::string::npos, out.text().find(c.printed)) << out.text();
    EXPECT_EQ(c.profile, profileWrites());
    const std::vector<std::string> written = writes();
    if (c.status == 0) {
      // The profile is never written as an entry; the rest still is.
      EXPECT_NE(written.end(), std::find(written.begin(), written.end(), "W a/b=1"));
      for (const std::string& w : written) EXPECT_EQ(std::string::npos, w.find("reg53"));
    } else {
      EXPECT_TRUE(written.empty());
    }
  }
}

}  // namespace
