/*
 * Feeds made-up argument lists to the busmerl option parser and checks the settings it fills in,
 * the lines it echoes to standard output and the complaints it sends to standard error. Settings
 * and debug streams outlive a single test, so the fixture puts them back around each one. Accepted
 * input is parsed in the test process with both outputs captured, while input that ends the
 * program runs in a child whose exit status and error text are examined.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Controller.h"
#include "FatalReport.h"
#include "dbstrm.h"

namespace {

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    CONTROLLER_DefineStreams();
    CONTROLLER_Settings() = ControllerSettings();
  }
  void TearDown() override {
    RedirectDebugStream("capp=n");
    RedirectDebugStream("cquilraw=n");
    CONTROLLER_Settings() = ControllerSettings();
  }
  // Runs the parser and returns {standard output, standard error}.
  std::pair<std::string, std::string> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "busmerl");
    std::vector<char*> argv;
    // The pointers refer into the strings of args, so the program name has to be inserted before
    // this loop; a later insertion could move the strings and leave argv dangling.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The count leaves out the closing null pointer, just as argc does in main.
    CONTROLLER_ParseOptions(static_cast<int>(args.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    return {out, testing::internal::GetCapturedStderr()};
  }
};

// A controller id that does not read or is no address byte ends busmerl
// with one line and status 1, instead of answering the bus as another
// controller.
TEST_F(Options, AControllerIdThatIsNoAddressByteEndsBusmerl) {
  // One value that is no number, then the nearest values outside each end of 0 to 255.
  for (const char* value : {"x1", "256", "-1"}) {
    ChildResult r = runInChild([value] {
      setProgramName("busmerl");
      std::vector<std::string> args = {"busmerl", "--controllerId", value};
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      CONTROLLER_ParseOptions(static_cast<int>(args.size()), argv.data());
    });
    EXPECT_TRUE(r.exited) << value;
    EXPECT_EQ(1, r.exitStatus) << value;
    EXPECT_EQ("busmerl: --controllerId " + std::string(value) + ": not a number from 0 to 255\n",
              r.err);
  }
}

TEST_F(Options, BannerText) {
  testing::internal::CaptureStdout();
  CONTROLLER_PrintBanner();
  const std::string stars(60, '*');
  EXPECT_EQ("\n" + stars + "\n***   O brave new world that hath such programs in it    ***\n" +
                stars + "\n\n",
            testing::internal::GetCapturedStdout());
}

TEST_F(Options, DefaultsAndEchoOfEachOption) {
  EXPECT_EQ(0, CONTROLLER_Settings().controllerId);
  EXPECT_EQ("localhost", CONTROLLER_Settings().routerIp);
  auto [out, err] = parse({"--controllerId", "3", "--other", "x", "--routerIp", "10.1.2.3"});
  EXPECT_EQ("controllerId       = 3\nrtrIPAddress       = 10.1.2.3\n", out);
  EXPECT_EQ("", err) << "other options are ignored";
  EXPECT_EQ(3, CONTROLLER_Settings().controllerId);
  EXPECT_EQ("10.1.2.3", CONTROLLER_Settings().routerIp);
}

TEST_F(Options, DebugStreamListRedirectsEveryNamedStream) {
  auto [out, err] = parse({"--debugStream", "capp,cquilraw=s", "--debugStream", "nosuch,capp=n"});
  // Names in one list share the output after the equals sign, so the first option echoes two
  // lines. The unknown name does not stop the rest of its list: capp=n is still applied.
  EXPECT_EQ("debugStream      = capp=s\ndebugStream      = cquilraw=s\ndebugStream      = capp=n\n",
            out);
  EXPECT_EQ("unknown stream nosuch=n\n", err);
  // The second option did not name cquilraw, so it keeps the standard output that s gave it.
  EXPECT_EQ(&std::cout, dynamic_cast<prependstreambuf*>(FindDebugStream("cquilraw")->rdbuf())->target());
}

TEST_F(Options, DebugStreamWithoutAnOutputIsReported) {
  auto [out, err] = parse({"--debugStream", "capp", "--controllerId", "1"});
  // The faulty option is skipped and parsing goes on with the next one.
  EXPECT_EQ("controllerId       = 1\n", out);
  EXPECT_EQ("debugStream needs name[,name...]=output: capp\n", err);
}

}  // namespace
