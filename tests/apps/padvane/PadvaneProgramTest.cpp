// The padvane program as a whole against the stand-in bus peer
// (sim/padvane/padvanepeer.py) on strovel's fixed Quil port 9650: these tests
// hold the quilport lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PadvaneProgram.h"
#include "ParentState.h"
#include "ProgramTestUtil.h"
#include "QffTestKit.h"
#include "StandInProcess.h"

namespace {

using nlohmann::json;

// The port may still be held by a program of another test for a moment.
constexpr int kPeerTimeoutMs = 12000;
const char* const kBindWaitSeconds = "10";

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "padvane_" + std::to_string(getpid()) + "_" + name;
}

// Runs padvane with the options, started in the parent's state when one is
// given; a run that hangs is ended by SIGALRM.
ChildResult runPadvane(const std::vector<std::string>& options, unsigned timeoutSeconds = 10,
                       std::optional<ParentState> parent = std::nullopt) {
  return runInChild([&] {
    std::vector<char*> argv;
    std::string program = PADVANE_PROGRAM;
    argv.push_back(&program[0]);
    std::vector<std::string> copies(options);
    for (std::string& option : copies) argv.push_back(&option[0]);
    argv.push_back(nullptr);
    alarm(timeoutSeconds);
    if (parent) enterParentState(*parent);
    execv(program.c_str(), argv.data());
    _exit(127);
  });
}

// The stand-in peer: listens on 9650 until padvane connects, serves the one
// connection and writes its report when padvane closes it.
class BusPeer : public StandInProcess {
 public:
  explicit BusPeer(const std::vector<std::string>& options)
      : StandInProcess(arguments(options)), listening_(!take("listening", kPeerTimeoutMs).empty()) {}
  ~BusPeer() override {
    stop();
    unlink(reportFile().c_str());
  }

  bool listening() const { return listening_; }

  // The report, once padvane has gone and the peer has ended.
  json report() {
    waitForExit(kPeerTimeoutMs);
    return json::parse(readFile(reportFile()), nullptr, false);
  }

 private:
  static std::string reportFile() { return tempPath("report.json"); }
  static std::vector<std::string> arguments(const std::vector<std::string>& options) {
    unlink(reportFile().c_str());
    std::vector<std::string> args = {SIM_PYTHON, PADVANE_PEER_SCRIPT, "--report", reportFile(),
                                     "--bind-wait", kBindWaitSeconds};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  bool listening_;
};

// The image file of a test, removed with it.
class ImageFile {
 public:
  explicit ImageFile(const qff::Bytes& bytes) : path_(tempPath("image.qff")) { qff::writeFile(path_, bytes); }
  ~ImageFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::vector<json> jsonLines(const std::string& out) {
  std::vector<json> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    if (!line.empty() && line[0] == '{') lines.push_back(json::parse(line, nullptr, false));
  }
  return lines;
}

std::string hex(const qff::Bytes& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kUsage =
    "Usage: updater [OPTIONS]\n"
    "\n"
    "OPTIONS\n"
    "   --devId    device id (default 0:0:0)\n"
    "   --prodId   product Id  (default 55)\n"
    "   --file     image file (default /tmp/halvaine/padvane/tvpa3.qff)\n"
    "   --routerIp IP addresse (default 127.0.0.1)\n"
    "   --aAssign\n"
    "   --jsonOut\n"
    "   --debugStream name[,name...]=output  redirect debug streams\n"
    "   --errCode  exit at once with this status\n"
    "\n"
    "   --help     Display this help text and exit\n";

// ---- ending before any connection ------------------------------------------------

TEST(PadvaneProgram, HelpPrintsTheUsageAndEndsWithoutConnecting) {
  ChildResult run = runPadvane({"--help", "--errCode", "3"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_EQ(kUsage, run.out);
  EXPECT_EQ("", run.err);
}

// The usage names exactly the options the parser takes.
TEST(PadvaneProgram, UsageListsTheOptionsOfTheParser) {
  std::ostringstream usage;
  printUsage(usage);
  EXPECT_EQ(optionsInTable(padvaneOptionTable()), optionsInUsage(usage.str())) << usage.str();
}

// A one-shot run does not go on with an option it does not know or one that
// lacks its value: the usage goes to standard error, nothing is connected.
TEST(PadvaneProgram, AnUnknownOptionStopsWithTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--devId", "0:4:1", "--outfile", "x"}, {"--jsonout"}, {"--devId"}};
  for (const std::vector<std::string>& options : cases) {
    SCOPED_TRACE(options[0]);
    ChildResult run = runPadvane(options);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(contains(run.err, kUsage)) << run.err;
    EXPECT_EQ("", run.out);
  }
}

TEST(PadvaneProgram, ErrCodeEndsWithItsStatusAndLogsOnlyOnCapp) {
  ChildResult quiet = runPadvane({"--errCode", "3", "--help"});
  EXPECT_TRUE(quiet.exited);
  EXPECT_EQ(3, quiet.exitStatus);
  EXPECT_EQ("", quiet.out);
  EXPECT_EQ("", quiet.err);

  ChildResult logged = runPadvane({"--debugStream", "capp,cquilraw=s", "--debugStream", "nosuch=e",
                                   "--errCode", "3"});
  EXPECT_EQ(3, logged.exitStatus);
  EXPECT_TRUE(contains(logged.out, "   debugStream      = capp=s\n   debugStream      = cquilraw=s\n"))
      << logged.out;
  EXPECT_TRUE(contains(logged.err, "   unknown stream nosuch=e\n")) << logged.err;
  EXPECT_TRUE(contains(logged.out, "ERROR 3 - forced exit with --errCode 3\n")) << logged.out;
  EXPECT_TRUE(contains(logged.out, "=====  Keypad Update FAILED  =====\n")) << logged.out;
}

TEST(PadvaneProgram, WithoutQuilPortTheFatalReportEndsIt) {
  ChildResult run = runPadvane({"--devId", "0:4:1", "--file", "/nonexistent"});
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(SIGABRT, run.signal);
  EXPECT_TRUE(contains(run.err, "AssertMsg")) << run.err;
  EXPECT_TRUE(contains(run.err, "Socket init failed. host: 127.0.0.1 port: 9650")) << run.err;
  // Before the report, one plain line names the cause.
  EXPECT_EQ(0u, run.err.find("padvane: cannot connect to 127.0.0.1:9650 (Quil Raw Socket "
                             "connected to 127.0.0.1): Connection refused\n"))
      << run.err;
}

// A forced exit never reports success, whatever the status's low byte.
TEST(PadvaneProgram, ANumberOptionThatDoesNotReadOrFitEndsItWithOneLine) {
  const struct {
    std::vector<std::string> options;
    std::string range;
  } cases[] = {
      {{"--prodId", "abc"}, "0 to 4294967295"}, {{"--prodId", "-1"}, "0 to 4294967295"},
      {{"--errCode", "3x"}, "1 to 255"},        {{"--errCode", "65536"}, "1 to 255"},
      {{"--errCode", "0"}, "1 to 255"},
  };
  for (const auto& c : cases) {
    ChildResult run = runPadvane(c.options);
    EXPECT_TRUE(run.exited) << c.options[1];
    EXPECT_EQ(1, run.exitStatus) << c.options[1];
    EXPECT_EQ(
        "padvane: " + c.options[0] + " " + c.options[1] + ": not a number from " + c.range + "\n",
        run.err);
  }
}

// ---- against the peer ------------------------------------------------------------------

TEST(PadvaneProgram, AddressAssignmentAsksTheControllerOfTheKeypad) {
  BusPeer peer({});
  ASSERT_TRUE(peer.listening());
  ChildResult run = runPadvane({"--aAssign", "--devId", "0:4:0", "--debugStream", "capp=s"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(0, run.exitStatus);
  EXPECT_TRUE(contains(run.out, "   Address Assignment:  Controller 1, Keypad 5\n")) << run.out;
  json report = peer.report();
  ASSERT_TRUE(report.is_object());
  json expected = json::array();
  for (int input = 0; input < 8; ++input)
    expected.push_back({"0:0:116", "6.3.4." + std::to_string(input) + ".2", "00"});
  expected.push_back({"0:0:116", "6.1.1.12", "04"});
  EXPECT_EQ(expected, report["controller_sets"]);
}

// Product 55: store 1 and then store 0, each erased after one BOOT_LOAD and
// programmed at the top of a baud ladder; then the verification finds the
// keypad quiet. About 20 seconds: the job's own timers (one second after each
// store, eight seconds twice in the verification).
TEST(PadvaneProgram, UpdatesProduct55StoreByStore) {
  // Store 1 takes a short last segment, store 0 two segments of which the
  // second is one byte.
  const qff::Image image = qff::productImage(55, {0x8001, 0x10005});
  ImageFile file(image.file);
  BusPeer peer({"--keypad", "0:4:1", "--product", "55", "--boot-version", "02.00.01"});
  ASSERT_TRUE(peer.listening());
  ChildResult run = runPadvane({"--devId", "0:4:1", "--file", file.path(), "--jsonOut"}, 40);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(0, run.exitStatus) << run.out << run.err;

  json report = peer.report();
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(hex(image.sections[1]), report["stores"]["1"]);
  EXPECT_EQ(hex(image.sections[0]), report["stores"]["0"]);
  const json ladder = {{0, 1}, {0, 2}, {0, 3}, {0, 3}, {1, 3}};
  json baud = json::array();
  for (int store = 0; store < 2; ++store)
    for (const json& step : ladder) baud.push_back(step);
  EXPECT_EQ(baud, report["baud_events"]);
  // 19200 at the start, the climb, 19200 after each store and before the
  // verification.
  EXPECT_EQ(json({0, 1, 2, 3, 0, 1, 2, 3, 0, 0}), report["speeds"]);
  EXPECT_EQ(json({"0:0:116", "6.1.1.12", "04"}), report["controller_sets"].back());
  // Store 1 before store 0: the first data SET names store 1.
  bool store1First = false;
  for (const json& set : report["keypad_sets"]) {
    const std::string path = set[1];
    if (path == "3.1.5" || path == "3.0.5") {
      store1First = path == "3.1.5";
      break;
    }
  }
  EXPECT_TRUE(store1First) << report["keypad_sets"].dump();

  std::vector<json> lines = jsonLines(run.out);
  ASSERT_FALSE(lines.empty()) << run.out;
  const json expectedLast = json::parse(
      R"({"status": {"devId": "0:4:1","prodId": 55,"attempts": 1,"error": 0,"errorStr": "No error",)"
      R"("sections": [{"id": 1,"crc": 100,"erase": 100,"program": 100 },)"
      R"({"id": 2,"crc": 100,"erase": 100,"program": 100 }]}})");
  EXPECT_EQ(expectedLast, lines.back()) << run.out;
}

TEST(PadvaneProgram, AnOldBootLoaderEndsTheUpdateFailedWithoutVerifying) {
  const qff::Image image = qff::productImage(55, {0x100, 0x100});
  ImageFile file(image.file);
  BusPeer peer({"--keypad", "0:4:1", "--boot-version", "02.00.00"});
  ASSERT_TRUE(peer.listening());
  ChildResult run = runPadvane({"--devId", "0:4:1", "--file", file.path(), "--jsonOut"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
  std::vector<json> lines = jsonLines(run.out);
  ASSERT_FALSE(lines.empty()) << run.out;
  EXPECT_EQ(9, lines.back()["status"]["error"]);
  EXPECT_EQ("Boot version not up to date", lines.back()["status"]["errorStr"]);
  json report = peer.report();
  ASSERT_TRUE(report.is_object());
  EXPECT_TRUE(report["keypad_events"].empty()) << "nothing erased";
  EXPECT_TRUE(report["stores"].empty());
}

// A refused image ends with status 1; the status line carries the error.
TEST(PadvaneProgram, ARefusedImageEndsFailed) {
  qff::Image badCrc = qff::productImage(55, {0x100, 0x100});
  badCrc.file[badCrc.offsets[1]] ^= 1;
  const qff::Image product60 = qff::productImage(60, {0x100});
  const qff::Image oversized = qff::productImage(71, {0x18001});
  struct Case {
    const char* name;
    const qff::Bytes& file;
    std::string prodId;
    int error;
    const char* text;
  } cases[] = {
      {"bad CRC", badCrc.file, "55", 7, "CRC verification failed"},
      {"other product", product60.file, "55", 7, "CRC verification failed"},
      {"section over its store", oversized.file, "71", 7, "CRC verification failed"},
      {"unknown product", product60.file, "60", 8, "Product ID not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageFile file(c.file);
    BusPeer peer({});
    ASSERT_TRUE(peer.listening());
    ChildResult run = runPadvane({"--devId", "0:4:1", "--file", file.path(), "--prodId", c.prodId, "--jsonOut"});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    std::vector<json> lines = jsonLines(run.out);
    ASSERT_FALSE(lines.empty()) << run.out;
    EXPECT_EQ(c.error, lines.back()["status"]["error"]);
    EXPECT_EQ(c.text, lines.back()["status"]["errorStr"]);
    json report = peer.report();
    ASSERT_TRUE(report.is_object());
    EXPECT_TRUE(report["keypad_sets"].empty());
  }
}

// Only a regular file no larger than the largest keypad image is read; every
// other path ends the update at once with its reason on standard error.
TEST(PadvaneProgram, AnImageFileThatCannotBeReadEndsWithStatus1AndSaysWhy) {
  const std::string folder = tempPath("folder");
  const std::string pipe = tempPath("pipe");
  const std::string huge = tempPath("huge.qff");
  mkdir(folder.c_str(), 0700);
  mkfifo(pipe.c_str(), 0600);
  // Sparse: larger than product 55's two stores and a full header.
  {
    const int fd = open(huge.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, 0x218000 + 14 + 6 * 8 + 1));
    close(fd);
  }
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"/nonexistent/image.qff", "ERROR 1 - Unable to open /nonexistent/image.qff\n"},
      {folder, "ERROR 1 - Unable to open " + folder + ": not a regular file\n"},
      {"/dev/zero", "ERROR 1 - Unable to open /dev/zero: not a regular file\n"},
      {pipe, "ERROR 1 - Unable to open " + pipe + ": not a regular file\n"},
      {huge, "ERROR 1 - Unable to open " + huge + ": 2195519 bytes, larger than any keypad image (2195518 bytes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BusPeer peer({});
    ASSERT_TRUE(peer.listening());
    ChildResult run = runPadvane({"--devId", "0:4:1", "--file", c.path});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(contains(run.err, c.error + "=====  Keypad Update FAILED  =====\n")) << run.err;
    EXPECT_EQ("", run.out);
  }
  rmdir(folder.c_str());
  unlink(pipe.c_str());
  unlink(huge.c_str());
}

// A keypad that never answers fails the start: the update ends with status 1
// and the start's error, without a verification that would find the keypad
// quiet and call it a success.
TEST(PadvaneProgram, ASilentKeypadEndsTheUpdateFailed) {
  const qff::Image image = qff::productImage(55, {0x100, 0x100});
  ImageFile file(image.file);
  BusPeer peer({"--keypad", "0:4:1", "--silent"});
  ASSERT_TRUE(peer.listening());
  const long long started = nowMs();
  ChildResult run = runPadvane({"--devId", "0:4:1", "--file", file.path(), "--jsonOut"}, 30);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
  EXPECT_LT(nowMs() - started, 15000);
  std::vector<json> lines = jsonLines(run.out);
  ASSERT_FALSE(lines.empty()) << run.out;
  EXPECT_EQ(2, lines.back()["status"]["error"]);
  EXPECT_EQ("Error while starting update", lines.back()["status"]["errorStr"]);
  EXPECT_TRUE(contains(run.err, "ERROR 2 - Error while starting update\n=====  Keypad Update FAILED  =====\n"))
      << run.err;
  json report = peer.report();
  ASSERT_TRUE(report.is_object());
  EXPECT_TRUE(report["keypad_events"].empty()) << "nothing erased";
  // No verification: the address assignment is its step.
  for (const json& set : report["controller_sets"]) EXPECT_NE("6.1.1.12", set[1]) << set.dump();
}

// ---- the state its parent leaves it in --------------------------------------------

// Far above the few milliseconds padvane takes to end on SIGTERM. One that
// does not take it ends by itself, failed, once the silent keypad's start
// times out: its status tells.
constexpr int kEndsOnTermWithinMs = 5000;

// Started with its standard descriptors closed, SIGTERM ignored or every
// signal blocked, padvane runs as when started from a shell (an address
// assignment), and SIGTERM ends it while it waits for a silent keypad.
TEST(PadvaneProgram, RunsAndEndsOnSigtermWhateverStateItsParentLeftIt) {
  const qff::Image image = qff::productImage(55, {0x100, 0x100});
  ImageFile file(image.file);
  for (ParentState parent : kParentStates) {
    SCOPED_TRACE(parentStateName(parent));
    {
      BusPeer peer({});
      ASSERT_TRUE(peer.listening());
      ChildResult run = runPadvane({"--aAssign", "--devId", "0:4:0"}, 10, parent);
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(0, run.exitStatus);
      json report = peer.report();
      ASSERT_TRUE(report.is_object());
      ASSERT_FALSE(report["controller_sets"].empty());
      EXPECT_EQ(json({"0:0:116", "6.1.1.12", "04"}), report["controller_sets"].back());
    }
    BusPeer peer({"--keypad", "0:4:1", "--silent"});
    ASSERT_TRUE(peer.listening());
    // Its output files are tempPath("term.out") and tempPath("term.err").
    ProgramProcess padvane(::testing::TempDir(), "padvane_" + std::to_string(getpid()) + "_term");
    padvane.start({PADVANE_PROGRAM, "--devId", "0:4:1", "--file", file.path()}, {},
                  [parent] { enterParentState(parent); });
    ASSERT_FALSE(peer.take("connected", kPeerTimeoutMs).empty());
    ASSERT_TRUE(padvane.signal(SIGTERM));
    int status = 0;
    EXPECT_TRUE(padvane.waitForExit(kEndsOnTermWithinMs, &status));
    EXPECT_EQ(-SIGTERM, status);
    for (const char* file : {"term.out", "term.err"}) unlink(tempPath(file).c_str());
  }
}

}  // namespace
