// strovel's command line: modes and steps, ports, echo lines and the
// debugStream option with its standard set.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FatalReport.h"
#include "StrovelOptions.h"
#include "dbstrm.h"

namespace {

// What one run of the parser leaves behind: the options it filled and the text it wrote to each of
// the two streams, kept apart so that echoes and complaints can be checked separately.
struct Parsed {
  StrovelOptions options;
  std::string out;
  std::string err;
};

// Builds an argc and argv pair as main receives it and runs the parser on fresh options, so
// nothing carries over from one call to the next. The list is taken by value because the program
// name is put in front and argv points into the strings themselves.
Parsed parse(std::vector<std::string> args) {
  // Must come before the pointers are collected: inserting moves the strings and would leave the
  // pointers stale.
  args.insert(args.begin(), "strovel");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  // The closing null pointer that main's argv also has; it is not counted in argc. One option such
  // as --noLock gives argc 2 and three entries in argv.
  argv.push_back(nullptr);
  Parsed p;
  std::ostringstream out, err;
  STROVEL_ParseOptions(static_cast<int>(args.size()), argv.data(), p.options, out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(StrovelOptions, NoOptionsGiveTheDefaults) {
  const Parsed p = parse({});
  EXPECT_EQ(StartupNormal, p.options.config.mode);
  EXPECT_EQ(9620u, p.options.bqioPort);
  EXPECT_EQ(9650u, p.options.quilPort);
  // The default goes with hardware id 0; the id is added to this port, so --hwId 2 gives 9682 in
  // the tests below.
  EXPECT_EQ(9680, p.options.config.spiPort);
  EXPECT_EQ("localhost", p.options.config.spiIp);
  EXPECT_TRUE(p.options.config.acpInstalled);
  EXPECT_EQ("nvtree.txt", p.options.nvfile);
  EXPECT_EQ(StrovelOptions::kSourceFromTree, p.options.srcNumber);
  EXPECT_EQ("", p.out);
}

// Of several options that choose a mode the later one wins, as --factoryInitStep does after
// --preUpdate. --preUpdateForce contributes step 1, which a following --preUpdate must keep. The
// network mode is compared with its case: "wireless" gives step 1, "Wireless" step 0 like "wired".
TEST(StrovelOptions, ModesStepsAndEchoes) {
  struct Case {
    std::vector<std::string> args;
    int mode;
    int step;
    std::string echo;
  } cases[] = {
      {{"--setNetworkMode", "wired"}, StartupSetNetworkMode, 0, "   networkMode      = wired\n"},
      {{"--setNetworkMode", "Wireless"},
       StartupSetNetworkMode,
       0,
       "   networkMode      = Wireless\n"},
      {{"--setNetworkMode", "wireless"},
       StartupSetNetworkMode,
       1,
       "   networkMode      = wireless\n"},
      {{"--preUpdateForce", "--preUpdate"},
       StartupPreUpdate,
       1,
       "   preUpdateForce   = true\n   preUpdate        = true\n"},
      {{"--preUpdate", "--factoryInitStep", "2"},
       StartupFactoryInit,
       2,
       "   preUpdate        = true\n   factoryInitStep  = 2\n"},
      {{"--postUpdate"}, StartupPostUpdate, 0, "   postUpdate       = true\n"},
      {{"--accessPointStep", "3"}, StartupAccessPointStep, 3, "   accessPointStep   = 3\n"},
      {{"--moduleType", "x7"},
       StartupNormal,
       0,
       "   moduleType       = x7 (moduleType is deprecated)\n"},
      {{"--noLock"}, StartupNormal, 0, "   noLock           = true\n"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(c.mode, p.options.config.mode) << c.echo;
    EXPECT_EQ(c.step, p.options.config.step) << c.echo;
    // The whole output is compared, so the echo lines must follow the order of the options and
    // nothing else may be printed.
    EXPECT_EQ(c.echo, p.out);
  }
}

TEST(StrovelOptions, PortsHostAndNumbers) {
  // The file name with a blank is a single argv entry, and the parser must not split it.
  const Parsed p =
      parse({"--hwId", "2", "--bqioPort", "7620", "--quilPort", "7650", "--s1", "3", "--spiIp",
             "10.0.0.9", "--acpInstalled", "0", "--nvfile", "/tmp/nv tree.txt"});
  EXPECT_EQ(9682, p.options.config.spiPort);
  EXPECT_EQ(7620u, p.options.bqioPort);
  EXPECT_EQ(7650u, p.options.quilPort);
  EXPECT_EQ(3, p.options.srcNumber);
  EXPECT_EQ("10.0.0.9", p.options.config.spiIp);
  EXPECT_FALSE(p.options.config.acpInstalled);
  EXPECT_EQ("/tmp/nv tree.txt", p.options.nvfile);
  EXPECT_EQ(
      "   hwId             = 2\n   bqioPort         = 7620\n   quilPort         = 7650\n"
      "   srcNumber (0..n) = 3\n   spiIp            = 10.0.0.9\n   acpInstalled     = 0\n"
      "   nvfile           = /tmp/nv tree.txt\n",
      p.out);
}

// A number option whose value does not read, or lies outside what the
// option takes, is never taken as a default or cut to fit: strovel names the
// option, the value and the range on standard error and ends with 1, before
// the value is echoed, whichever number option it is.
TEST(StrovelOptions, AValueThatIsNoNumberOrOutOfRangeEndsStrovel) {
  const struct {
    // The option and its value, always two entries, which the loop places between two valid
    // options.
    std::vector<std::string> args;
    std::string range;
  } cases[] = {
      {{"--bqioPort", "junk"}, "1 to 65535"},
      {{"--bqioPort", "99999"}, "1 to 65535"},
      {{"--quilPort", "96x0"}, "1 to 65535"},
      {{"--quilPort", "-5"}, "1 to 65535"},
      {{"--quilPort", "0"}, "1 to 65535"},
      {{"--hwId", ""}, "0 to 2"},
      {{"--hwId", "-1"}, "0 to 2"},
      {{"--hwId", "3"}, "0 to 2"},
      {{"--s1", "one"}, "-1 to 255"},
      {{"--s1", "65536"}, "-1 to 255"},
      {{"--s1", "-2"}, "-1 to 255"},
      {{"--factoryInitStep", "abc"}, "-2147483648 to 2147483647"},
      {{"--acpInstalled", "yes"}, "0 to 1"},
      {{"--acpInstalled", "2"}, "0 to 1"},
      {{"--accessPointStep", "3.5"}, "-2147483648 to 2147483647"},
  };
  for (const auto& c : cases) {
    // The parser ends the process on a bad value, so it runs in a child. Its err stream is lost
    // with the child; the message checked is the one on the child's real standard error.
    ChildResult r = runInChild([&c] {
      setProgramName("strovel");
      // The valid --hwId in front shows that earlier options do not matter. In the --hwId rows the
      // option is given twice, and the second value is still checked.
      parse({"--hwId", "1", c.args[0], c.args[1], "--noLock"});
    });
    EXPECT_TRUE(r.exited) << c.args[1];
    EXPECT_EQ(1, r.exitStatus) << c.args[1];
    // The value is printed as given, even when empty: --hwId with "" reads "strovel: --hwId : not
    // a number from 0 to 2".
    EXPECT_EQ("strovel: " + c.args[0] + " " + c.args[1] + ": not a number from " + c.range + "\n",
              r.err);
  }
}

// Both ends of every range are taken.
TEST(StrovelOptions, TheEndsOfEachRangeAreTaken) {
  // The value -1 begins with a dash yet is read as the value of --s1, and it equals the default
  // that stands for no given source.
  Parsed p = parse({"--bqioPort", "1", "--quilPort", "65535", "--hwId", "0", "--s1", "-1"});
  EXPECT_EQ(1u, p.options.bqioPort);
  EXPECT_EQ(65535u, p.options.quilPort);
  EXPECT_EQ(9680, p.options.config.spiPort);
  EXPECT_EQ(StrovelOptions::kSourceFromTree, p.options.srcNumber);
  p = parse({"--bqioPort", "65535", "--quilPort", "1", "--hwId", "2", "--s1", "255"});
  EXPECT_EQ(65535u, p.options.bqioPort);
  EXPECT_EQ(1u, p.options.quilPort);
  EXPECT_EQ(9682, p.options.config.spiPort);
  EXPECT_EQ(255, p.options.srcNumber);
}

TEST(StrovelOptions, DebugStreamsExpandTheStandardSet) {
  // stdstrm stands for seven streams, and a name without an output gets "=n". Duplicates are not
  // merged: cstreamer is applied once from the set and once on its own.
  const Parsed p = parse({"--debugStream", "stdstrm,cstreamer,nosuchstream=n"});
  EXPECT_EQ(
      "   debugStream      = chsm=n\n   debugStream      = cbcrx=n\n"
      "   debugStream      = cbctx=n\n   debugStream      = cstreamer=n\n"
      "   debugStream      = cstrmctx=n\n   debugStream      = cstrmproc=n\n"
      "   debugStream      = cstrmtask=n\n   debugStream      = cstreamer=n\n",
      p.out);
  // An unknown name is reported on the error stream and leaves the streams before it applied.
  EXPECT_EQ("   unknown stream nosuchstream=n\n", p.err);
  EXPECT_EQ(StartupNormal, p.options.config.mode);  // start-up goes on
}

// A spec without a name or an output is reported by the stream registry and
// is not echoed as a redirection.
TEST(StrovelOptions, MalformedDebugStreamSpecsAreNotEchoedAsApplied) {
  struct Case {
    const char* value;
    std::string out;
  } cases[] = {
      {"cstreamer,=n", "   debugStream      = cstreamer=n\n"},
      {"stdstrm=", ""},
      {"cstreamer=", ""},
  };
  // In the first row the good part of the list is still applied and echoed, and just the nameless
  // part drops out. An empty output after stdstrm drops the whole set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Parsed p = parse({"--debugStream", c.value});
    EXPECT_EQ(c.out, p.out);
    // The registry's report does not pass through the stream handed to the parser, so this one
    // stays empty.
    EXPECT_EQ("", p.err);
  }
}

}  // namespace
