/*
 * Checks the debug streams from the text written to the output it lands on: the name and time
 * prefix, redirection by "name=output" specs, the registry of named outputs, and the debugStream
 * option of programs. Most tests register a string as an output through Capture, point a stream at
 * it with a redirect and compare the lines with patterns. The streams are process-wide, so the
 * DebugStreams fixture saves the targets before a test and puts them back afterwards. Tests that
 * need the real standard output, an abort or an untouched process run in a child process. An
 * output must be unregistered before it is freed, because streams may still point at it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DebugStreamOption.h"
#include "StaticInitUser.h"
#include "dbstrm.h"

namespace {

// A registered stream, its name and the output it has before anything is redirected.
struct StandardStream {
  const char* name;
  DebugStream* stream;
  std::ostream* initialOutput;
};

// The expected start-up state of the library: most streams discard their text, cwarn writes to
// standard output, and cerror, cfatal and cver to standard error. A stream added to the library
// belongs here too, and the expected count of 68 changes with it.
std::vector<StandardStream> standardStreams() {
  std::ostream* null = &nullOstream();
  return {
      {"cstatistics", &cstatistics, null},
      {"cprogress", &cprogress, null},
      {"cdebug", &cdebug, null},
      {"cwarn", &cwarn, &std::cout},
      {"cerror", &cerror, &std::cerr},
      {"cfatal", &cfatal, &std::cerr},
      {"cver", &cver, &std::cerr},
      {"cuser", &cuser, null},
      {"ctrace", &ctrace, null},
      {"cnetworking", &cnetworking, null},
      {"cdns", &cdns, null},
      {"cnbns", &cnbns, null},
      {"cdvx6proxy", &cdvx6proxy, null},
      {"cuvarnelproxy", &cuvarnelproxy, null},
      {"cproxy", &cproxy, null},
      {"chsm", &chsm, null},
      {"csatradioproxy", &csatradioproxy, null},
      {"csiriusproxy", &csiriusproxy, null},
      {"cxmproxy", &cxmproxy, null},
      {"czone", &czone, null},
      {"cpwrmgmt", &cpwrmgmt, null},
      {"calarm", &calarm, null},
      {"cjogproxy", &cjogproxy, null},
      {"cmenucache", &cmenucache, null},
      {"csagmanager", &csagmanager, null},
      {"csatradiosag", &csatradiosag, null},
      {"ctunerproxy", &ctunerproxy, null},
      {"cdnd", &cdnd, null},
      {"clink", &clink, null},
      {"cfieldarray", &cfieldarray, null},
      {"cparty", &cparty, null},
      {"cshared", &cshared, null},
      {"csharedgui", &csharedgui, null},
      {"csem4", &csem4, null},
      {"cdovel", &cdovel, null},
      {"cmstrmr", &cmstrmr, null},
      {"cqv", &cqv, null},
      {"cnvtree", &cnvtree, null},
      {"cqvsocket", &cqvsocket, null},
      {"cqio", &cqio, null},
      {"cquilvar", &cquilvar, null},
      {"cstreamer", &cstreamer, null},
      {"cstrmbc", &cstrmbc, null},
      {"cstrmsim", &cstrmsim, null},
      {"cbcio", &cbcio, null},
      {"cbcrx", &cbcrx, null},
      {"cbctx", &cbctx, null},
      {"cspirel", &cspirel, null},
      {"cstrmproc", &cstrmproc, null},
      {"cstrmtask", &cstrmtask, null},
      {"cstrmhost", &cstrmhost, null},
      {"cstrmctx", &cstrmctx, null},
      {"cnetcfg", &cnetcfg, null},
      {"csysproxy", &csysproxy, null},
      {"cui", &cui, null},
      {"cdisplaymsg", &cdisplaymsg, null},
      {"cmx", &cmx, null},
      {"clang", &clang, null},
      {"ctimer", &ctimer, null},
      {"ctimerthread", &ctimerthread, null},
      {"csetandgo", &csetandgo, null},
      {"cpkt", &cpkt, null},
      {"cpktascii", &cpktascii, null},
      {"cir", &cir, null},
      {"chwsim", &chwsim, null},
      {"cmdns", &cmdns, null},
      {"cmdnsmgr", &cmdnsmgr, null},
      {"cipservices", &cipservices, null},
  };
}

// "<name padded to 20 columns>HH:MM:SS.mmm <text>\n", the time as a pattern.
std::string linePattern(const std::string& name, const std::string& text) {
  // A name shorter than 20 columns is filled up to 20, a longer one gets a single blank: "chsm" is
  // followed by 16. Name and text go into the pattern unescaped, so callers must escape characters
  // such as parentheses.
  std::string padded = name + std::string(name.size() < 20 ? 20 - name.size() : 1, ' ');
  return padded + R"(\d\d:\d\d:\d\d\.\d\d\d )" + text + "\n";
}

// The patterns are joined and must match the whole text, so a missing, extra or misplaced line
// fails. An empty list matches just the empty text.
bool matchesLines(const std::string& actual, const std::vector<std::string>& patterns) {
  std::string all;
  for (const auto& p : patterns) all += p;
  return std::regex_match(actual, std::regex(all));
}

// An output registered under a name for the duration of a test, so that a
// spec "S<name>" sends lines into a string.
class Capture {
 public:
  explicit Capture(const std::string& name) : name_(name) { RegisterDebugStream(name_, &text_); }
  // Runs before text_ is destroyed, so streams still pointing here are sent back while the string
  // is alive.
  ~Capture() { UnregisterDebugStream(name_); }
  std::string text() const { return text_.str(); }
  std::ostream* output() { return &text_; }

 private:
  std::string name_;
  std::ostringstream text_;
};

// Sends what is written on a standard stream into a string meanwhile.
class StandardCapture {
 public:
  // The old buffer is returned by the call that installs the new one. text_ must be declared
  // before old_, since members are built in that order and its buffer is used to initialise old_.
  explicit StandardCapture(std::ostream& stream)
      : stream_(stream), old_(stream.rdbuf(text_.rdbuf())) {}
  ~StandardCapture() { stream_.rdbuf(old_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream text_;
  std::streambuf* old_;
};

// Every test starts from and returns to the start-up outputs, since the
// streams are process-wide.
class DebugStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    // Takes the target from the prefixing buffer, which is where a redirect changes it.
    for (const auto& s : standardStreams()) saved_.push_back(s.stream->prepend()->target());
  }
  void TearDown() override {
    // The table comes in the same order on each call, so index i names the same stream as in
    // SetUp.
    auto streams = standardStreams();
    // Sets the target directly, because the spec that led to the saved output is not known. By now
    // the test's own captures are gone.
    for (std::size_t i = 0; i < streams.size(); ++i) streams[i].stream->setTarget(saved_[i]);
  }

 private:
  std::vector<std::ostream*> saved_;
};

// The process id keeps test processes that run at the same time from sharing a file.
std::string tempPath(const std::string& leaf) {
  return ::testing::TempDir() + "streams_test_" + std::to_string(getpid()) + "_" + leaf;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Milliseconds since local midnight: 01:02:03.004 gives ((1*60+2)*60+3)*1000+4 = 3723004. The
// debug prefix shows local time, hence localtime_r.
long millisecondsOfDay(const struct timeval& time) {
  time_t seconds = time.tv_sec;
  struct tm local;
  localtime_r(&seconds, &local);
  return ((local.tm_hour * 60L + local.tm_min) * 60 + local.tm_sec) * 1000 + time.tv_usec / 1000;
}

}  // namespace

// The clock is read just before and just after the line is written, and the time in the prefix
// must lie between the two.
TEST_F(DebugStreams, LineIsPrefixedWithPaddedNameAndLocalTime) {
  Capture capture("capture");
  ASSERT_EQ(RedirectDebugStream("chsm=Scapture"), 1);
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  chsm << "x" << std::endl;
  gettimeofday(&after, nullptr);

  std::smatch parts;
  std::string text = capture.text();
  ASSERT_TRUE(
      std::regex_match(text, parts, std::regex(R"(chsm {16}(\d\d):(\d\d):(\d\d)\.(\d\d\d) x\n)")))
      << text;
  // The four groups are hours, minutes, seconds and milliseconds, brought to the same unit as
  // millisecondsOfDay().
  long stamp =
      ((std::stol(parts[1]) * 60 + std::stol(parts[2])) * 60 + std::stol(parts[3])) * 1000 +
      std::stol(parts[4]);
  long first = millisecondsOfDay(before), last = millisecondsOfDay(after);
  // When midnight falls between the two readings the later one is the smaller, and the comparison
  // means nothing.
  if (first <= last) {  // not across midnight
    EXPECT_GE(stamp, first);
    EXPECT_LE(stamp, last);
  }
}

// Text is collected until a newline arrives; a flush alone sends nothing on. The three newlines
// give three lines, and the empty last one still gets its prefix.
TEST_F(DebugStreams, OnlyANewlineEmitsALine) {
  Capture capture("capture");
  RedirectDebugStream("cui=Scapture");
  cui << "first " << 12 << std::flush;
  EXPECT_EQ(capture.text(), "");
  cui << " part\nsecond\n\n";
  EXPECT_TRUE(matchesLines(capture.text(), {linePattern("cui", "first 12 part"),
                                            linePattern("cui", "second"), linePattern("cui", "")}))
      << capture.text();
}

// Names of 19 and of 20 characters both get one blank: the first fills the column exactly, the
// second needs a separator beyond it.
TEST(DebugStreamPrefix, NameFillsTwentyColumnsWithAtLeastOneBlank) {
  struct Case {
    std::string name;
    std::size_t blanks;
  } cases[] = {{"a", 19},
               {"cipservices", 9},
               {"csatradioproxy", 6},
               {"abcdefghijklmnopqrs", 1},
               {"abcdefghijklmnopqrst", 1},
               {"a_name_of_twenty_five_char", 1}};
  for (const auto& c : cases) {
    std::ostringstream target;
    // The stream writes to target, which is declared first and so outlives it.
    DebugStream stream(&target, c.name);
    stream << "text" << std::endl;
    std::regex expected(c.name + std::string(c.blanks, ' ') + R"(\d\d:\d\d:\d\d\.\d\d\d text\n)");
    EXPECT_TRUE(std::regex_match(target.str(), expected)) << target.str();
  }
}

TEST_F(DebugStreams, StandardStreamsAreRegisteredWithTheirStartUpOutputs) {
  auto streams = standardStreams();
  // Ties the table to the expected number of streams, so that an entry dropped by mistake is
  // noticed.
  ASSERT_EQ(streams.size(), 68u);
  for (const auto& s : streams) {
    EXPECT_EQ(FindDebugStream(s.name), s.stream) << s.name;
    EXPECT_EQ(s.stream->prepend()->name(), s.name);
    EXPECT_EQ(s.stream->prepend()->target(), s.initialOutput) << s.name;
  }
  EXPECT_EQ(cnull.prepend()->name(), "cnull");
  EXPECT_EQ(cnull.prepend()->target(), &nullOstream());
  // cnull is a working stream but has no registry entry, so a lookup by name does not find it.
  EXPECT_EQ(FindDebugStream("cnull"), nullptr);
  EXPECT_EQ(FindDebugStream("nosuchstream"), nullptr);
}

TEST_F(DebugStreams, StartUpOutputsReachStandardOutputAndError) {
  // Runs in a child process, where standard output and standard error are collected separately and
  // the streams still have their start-up outputs.
  ChildResult r = runInChild([] {
    cwarn << "to out" << std::endl;
    cerror << "to err 1" << std::endl;
    cfatal << "to err 2" << std::endl;
    cver << "to err 3" << std::endl;
    cdebug << "nowhere" << std::endl;
    chsm << "nowhere" << std::endl;
    cnull << "nowhere" << std::endl;
  });
  EXPECT_TRUE(matchesLines(r.out, {linePattern("cwarn", "to out")})) << r.out;
  EXPECT_TRUE(
      matchesLines(r.err, {linePattern("cerror", "to err 1"), linePattern("cfatal", "to err 2"),
                           linePattern("cver", "to err 3")}))
      << r.err;
}

TEST_F(DebugStreams, OutputSpecsByFirstCharacter) {
  Capture capture("named");
  // The spec "n" leads to cnull itself, whereas streams that are off from the start have
  // nullOstream() as their target.
  EXPECT_EQ(OpenStreamOutput("n"), &cnull);
  EXPECT_EQ(OpenStreamOutput("s"), &std::cout);
  EXPECT_EQ(OpenStreamOutput("e"), &std::cerr);
  EXPECT_EQ(OpenStreamOutput("Snamed"), capture.output());
  // Case matters: a capital S looks up a registered output by the name after it, a small s is
  // standard output whatever follows.
  EXPECT_EQ(OpenStreamOutput("snamed"), &std::cout);  // only the first character counts
}

TEST_F(DebugStreams, NullOutputCannotBeRedirected) {
  // The result 0 says that no stream of that name is registered.
  EXPECT_EQ(RedirectDebugStream("cnull=s"), 0);
  EXPECT_EQ(cnull.prepend()->target(), &nullOstream());
  EXPECT_EQ(RedirectDebugStream("nosuchstream=s"), 0);
}

// The first redirect opens and empties the file. The second finds it open under the same path and
// shares it, so the line already written survives and the streams' lines stay in the order
// written.
TEST_F(DebugStreams, FileIsTruncatedOnceAndSharedByItsStreams) {
  std::string path = tempPath("a.txt");
  { std::ofstream(path) << "old contents\n"; }
  EXPECT_EQ(RedirectDebugStream("chsm=f" + path), 1);
  chsm << "one" << std::endl;
  EXPECT_EQ(RedirectDebugStream("cui=f" + path), 1);
  cui << "two" << std::endl;
  chsm << "three" << std::endl;

  EXPECT_EQ(chsm.prepend()->target(), cui.prepend()->target());
  EXPECT_EQ(FindOpenStream(path), chsm.prepend()->target());
  EXPECT_TRUE(matchesLines(readFile(path), {linePattern("chsm", "one"), linePattern("cui", "two"),
                                            linePattern("chsm", "three")}))
      << readFile(path);

  // A file output is registered under its path, so the path is also the name to unregister.
  UnregisterDebugStream(path);
  std::remove(path.c_str());
}

// How many descriptors of this process lead to the file, and how many of
// them a program it starts would inherit.
struct HeldFile {
  int descriptors = 0;
  int inherited = 0;
};

// Reads the links in /proc/self/fd and compares each with the file. When the path or the folder
// cannot be opened the counts stay 0, which fails the test's expectation of one descriptor.
HeldFile descriptorsOn(const std::string& path) {
  HeldFile held;
  char real[PATH_MAX];
  // The links hold resolved paths, so the path is resolved first; otherwise a symbolic link in the
  // temporary directory would prevent a match.
  if (realpath(path.c_str(), real) == nullptr) return held;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return held;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    // readlink does not end its result with a null character, so the string is built from the
    // returned length.
    if (length < 0 || std::string(target, static_cast<size_t>(length)) != real) continue;
    ++held.descriptors;
    // Without the close-on-exec flag a descriptor stays open in a program started by exec.
    if ((fcntl(std::atoi(entry->d_name), F_GETFD) & FD_CLOEXEC) == 0) ++held.inherited;
  }
  closedir(folder);
  return held;
}

// A file output stays open while the program runs: a command the program
// starts must not inherit it.
TEST_F(DebugStreams, FileIsClosedInCommandsTheProgramStarts) {
  std::string path = tempPath("cloexec.txt");
  EXPECT_EQ(RedirectDebugStream("chsm=f" + path), 1);
  chsm << "one" << std::endl;
  const HeldFile held = descriptorsOn(path);
  EXPECT_EQ(held.descriptors, 1);
  EXPECT_EQ(held.inherited, 0);

  UnregisterDebugStream(path);
  std::remove(path.c_str());
}

// A redirect to a file that fails to open still returns 1, but the stream does not fall back to
// its old output: it ends on cnull and the capture stays empty.
TEST_F(DebugStreams, FileThatCannotBeOpenedLeavesTheStreamOnTheNullOutput) {
  Capture capture("capture");
  RedirectDebugStream("chsm=Scapture");
  std::string path = tempPath("missing_dir") + "/a.txt";
  StandardCapture err(std::cerr);
  EXPECT_EQ(RedirectDebugStream("chsm=f" + path), 1);
  EXPECT_EQ(err.text(), "unable to open print file " + path + "\n");
  EXPECT_EQ(chsm.prepend()->target(), &cnull);
  chsm << "dropped" << std::endl;
  EXPECT_EQ(capture.text(), "");
}

// A spec with a missing part changes nothing, unlike one with an unrecognised output, which
// silences the stream. The reports go through cerror, hence its own capture, and quote the spec.
TEST_F(DebugStreams, MalformedSpecsReportAndKeepTheOutput) {
  Capture errors("errors");
  Capture capture("capture");
  RedirectDebugStream("cerror=Serrors");
  RedirectDebugStream("chsm=Scapture");
  struct Case {
    std::string spec;
    std::string message;
  } cases[] = {
      {"chsm", "Library Error: = missing from stream redirection "},
      {"=s", "Library Error: = missing stream name in stream redirection command "},
      {"chsm=", "Library Error: = missing output name in stream redirection command "},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(RedirectDebugStream(c.spec), 1) << c.spec;
    EXPECT_EQ(chsm.prepend()->target(), capture.output()) << c.spec;
    expected.push_back(linePattern("cerror", c.message + "\"" + c.spec + "\""));
  }
  EXPECT_TRUE(matchesLines(errors.text(), expected)) << errors.text();
}

// Three unusable outputs, one through a redirect and two opened directly, give three reports in
// that order. The empty string counts as unrecognised too.
TEST_F(DebugStreams, UnrecognisedOutputGoesToTheNullOutput) {
  Capture errors("errors");
  RedirectDebugStream("cerror=Serrors");
  RedirectDebugStream("chsm=s");
  EXPECT_EQ(RedirectDebugStream("chsm=x"), 1);
  EXPECT_EQ(chsm.prepend()->target(), &cnull);
  EXPECT_EQ(OpenStreamOutput("xyz"), &cnull);
  EXPECT_EQ(OpenStreamOutput(""), &cnull);
  EXPECT_TRUE(matchesLines(
      errors.text(), {linePattern("cerror", "Stream Redirect Error: Unrecognized stream  \"x\""),
                      linePattern("cerror", "Stream Redirect Error: Unrecognized stream  \"x\""),
                      linePattern("cerror", "Stream Redirect Error: Unrecognized stream  \"\"")}))
      << errors.text();
}

TEST_F(DebugStreams, UnknownSocketOutputGoesToTheNullOutput) {
  RedirectDebugStream("chsm=s");
  // This report goes to std::cerr directly and not through the cerror stream, so it has no prefix
  // and needs the other kind of capture.
  StandardCapture err(std::cerr);
  EXPECT_EQ(RedirectDebugStream("chsm=Sclient"), 1);
  EXPECT_EQ(err.text(), "unable to open socket client\n");
  EXPECT_EQ(chsm.prepend()->target(), &cnull);
}

// The registry traces its calls on cdebug. The lookup of the trace output itself does not appear,
// because cdebug was still off when it was made.
TEST_F(DebugStreams, OutputRegistryTracesOnCdebug) {
  Capture trace("trace");
  RedirectDebugStream("cdebug=Strace");
  std::ostringstream other;
  RegisterDebugStream("other", &other);
  EXPECT_EQ(FindOpenStream("absent"), nullptr);
  EXPECT_EQ(FindOpenStream("other"), &other);
  // The next trace text, from UnregisterDebugStream, therefore ends up on this same line.
  cdebug << " continues";  // a found output leaves the line open
  UnregisterDebugStream("other");
  UnregisterDebugStream("absent");

  std::ostringstream address;
  // Printed as a pointer to void, so the stream writes the address and not the contents.
  address << static_cast<const void*>(&other);
  EXPECT_TRUE(matchesLines(
      trace.text(),
      {linePattern("cdebug", "RegisterDebugStream\\( other, " + address.str() + " \\)"),
       linePattern("cdebug", "_FindOpenStream\\( absent \\) = NULL"),
       linePattern("cdebug",
                   "_FindOpenStream\\( other \\) continues"
                   "UnregisterDebugStream\\( other \\)"),
       linePattern("cdebug", "UnregisterDebugStream\\( absent \\)")}))
      << trace.text();
}

// The later registration wins, for outputs as well as for streams: the first string stays empty
// and the lookup gives the second stream.
TEST_F(DebugStreams, RegisteringUnderAnExistingNameReplaces) {
  std::ostringstream first, second;
  RegisterDebugStream("twice", &first);
  RegisterDebugStream("twice", &second);
  RedirectDebugStream("chsm=Stwice");
  chsm << "line" << std::endl;
  EXPECT_EQ(first.str(), "");
  EXPECT_TRUE(matchesLines(second.str(), {linePattern("chsm", "line")}));
  UnregisterDebugStream("twice");

  // Static, because the registry keeps the pointer after the test has ended.
  static DebugStream extraOne(&nullOstream(), "cextra");
  static DebugStream extraTwo(&nullOstream(), "cextra");
  AddDebugStream("cextra", &extraOne, "extra stream");
  AddDebugStream("cextra", &extraTwo, "extra stream again");
  EXPECT_EQ(FindDebugStream("cextra"), &extraTwo);
}

// A text-command client that points streams at itself and leaves must not
// take them with it: each goes back to where it wrote before.
TEST_F(DebugStreams, UnregisteredOutputSendsItsStreamsBackToWhereTheyWrote) {
  Capture kept("kept");
  RedirectDebugStream("cui=e");
  std::ostream* const chsmBefore = chsm.prepend()->target();
  auto* client = new std::ostringstream;
  RegisterDebugStream("client", client);
  RedirectDebugStream("chsm=Sclient");
  RedirectDebugStream("cui=Sclient");
  RedirectDebugStream("cqv=Skept");
  cmx.setTarget(client);  // not through a redirect: no way back is known
  // Must come before the delete: the streams are moved off the output here, and later they would
  // hold a dangling pointer.
  UnregisterDebugStream("client");
  delete client;  // as a leaving text-command client frees its output

  EXPECT_EQ(chsm.prepend()->target(), chsmBefore);
  EXPECT_EQ(cui.prepend()->target(), &std::cerr);
  EXPECT_EQ(cqv.prepend()->target(), kept.output());
  EXPECT_EQ(cmx.prepend()->target(), &cnull);
  chsm << "after the client left" << std::endl;  // must not touch the freed output
  cmx << "after the client left" << std::endl;
}

// Streams passed from client to client go back past every client that has
// left, whichever leaves first, and never to a freed output.
TEST_F(DebugStreams, StreamsPassedBetweenClientsGoBackPastTheClientsThatLeft) {
  // Each redirect is remembered as a way back. With a, b, a, b, a the stream is on a; when a
  // leaves it goes to b, and when b leaves to the start. With a, stdout, b it goes to stdout when
  // b leaves and stays there when a does. After an unknown client it is on the null output, and a
  // leaving changes nothing.
  struct Case {
    const char* name;
    std::vector<const char*> redirects;  // outputs, in order
    std::vector<const char*> leaving;    // clients, in order
    std::vector<const char*> after;      // where the stream writes after each
  } cases[] = {
      {"the first leaves first", {"Sa", "Sb"}, {"a", "b"}, {"b", "start"}},
      {"the last leaves first", {"Sa", "Sb"}, {"b", "a"}, {"a", "start"}},
      {"back and forth", {"Sa", "Sb", "Sa", "Sb", "Sa"}, {"a", "b"}, {"b", "start"}},
      {"sent elsewhere meanwhile", {"Sa", "s", "Sb"}, {"b", "a"}, {"stdout", "stdout"}},
      {"an unknown client", {"Sa", "Snobody"}, {"a"}, {"null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, since it is the output the stream has to return to at the end.
    std::ostream* const start = cdebug.prepend()->target();
    std::map<std::string, std::ostringstream*> clients = {{"a", new std::ostringstream},
                                                          {"b", new std::ostringstream}};
    for (const auto& client : clients) RegisterDebugStream(client.first, client.second);
    {
      StandardCapture quiet(std::cerr);  // the unknown client's report
      for (const char* output : c.redirects) RedirectDebugStream(std::string("cdebug=") + output);
    }
    const std::map<std::string, std::ostream*> outputs = {
        {"start", start}, {"stdout", &std::cout}, {"null", &cnull}};
    for (std::size_t i = 0; i < c.leaving.size(); ++i) {
      UnregisterDebugStream(c.leaving[i]);
      delete clients[c.leaving[i]];
      clients.erase(c.leaving[i]);
      // A fixed output is looked up first, then a client. A case that expects a client already
      // gone makes at() throw rather than compare a freed pointer.
      std::ostream* expected =
          outputs.count(c.after[i]) ? outputs.at(c.after[i]) : clients.at(c.after[i]);
      EXPECT_EQ(cdebug.prepend()->target(), expected) << "after " << c.leaving[i] << " left";
    }
    // Clients that no case step removed, such as b in the last case, are still registered here.
    for (const auto& client : clients) {
      UnregisterDebugStream(client.first);
      delete client.second;
    }
    // The case with the unknown client leaves cdebug on the null output, so the start is restored
    // by hand.
    cdebug.setTarget(start);
  }
}

// The same string has two names. Losing one of them does not mean it is about to be freed, so the
// stream stays until the last name goes and then returns to its earlier output.
TEST_F(DebugStreams, OutputRegisteredUnderAnotherNameStaysInUse) {
  std::ostream* const before = chsm.prepend()->target();
  std::ostringstream shared;
  RegisterDebugStream("first", &shared);
  RegisterDebugStream("second", &shared);
  RedirectDebugStream("chsm=Sfirst");
  UnregisterDebugStream("first");
  EXPECT_EQ(chsm.prepend()->target(), &shared);
  UnregisterDebugStream("second");
  EXPECT_EQ(chsm.prepend()->target(), before);
}

// A discarded stream is kept in the bad state, so insertions fail before they format anything.
// Redirecting it to a real output clears the state, and "n" sets it again.
TEST_F(DebugStreams, DiscardedStreamsSkipFormattingAndRecoverWhenRedirected) {
  EXPECT_TRUE(cdebug.bad());
  EXPECT_TRUE(cnull.bad());
  cdebug << "value " << 42 << std::endl << std::flush;  // harmless while discarded

  Capture capture("capture");
  RedirectDebugStream("cdebug=Scapture");
  EXPECT_TRUE(cdebug.good());
  cdebug << "value " << 42 << std::endl;
  RedirectDebugStream("cdebug=n");
  EXPECT_TRUE(cdebug.bad());
  cdebug << "dropped" << std::endl;
  EXPECT_TRUE(matchesLines(capture.text(), {linePattern("cdebug", "value 42")})) << capture.text();

  // A program's own stream on its own null ostream discards the same way.
  nullstreambuf programNullBuffer;
  std::ostream programNull(&programNullBuffer);
  // The null ostream here belongs to the test and is not the library's nullOstream(), so being off
  // cannot depend on that one object.
  DebugStream capp(&programNull, "capp");
  EXPECT_TRUE(capp.bad());
  capp.setTarget(capture.output());
  EXPECT_TRUE(capp.good());
}

// An operand that counts how often it is built and how often it is written.
struct CountedOperand {
  // A pointer, so that copies of the operand count in the same place.
  int* written;
};
std::ostream& operator<<(std::ostream& out, const CountedOperand& operand) {
  ++*operand.written;
  return out << "counted";
}

// Counts calls made to build an operand. A plain insertion evaluates its operands even on a stream
// that is off, so this shows whether the guard really skips them.
struct TextBuilder {
  int built = 0;
  std::string text(int value) {
    ++built;
    return "text " + std::to_string(value);
  }
};

TEST_F(DebugStreams, GuardedInsertionsOnAStreamThatIsOffBuildNothing) {
  int written = 0;
  TextBuilder builder;
  DEBUG_TO(cdebug) << CountedOperand{&written} << builder.text(1) << std::endl;
  // As the one statement of a branch, its else stays the outer if's.
  bool elseTaken = false;
  // The stream is off and elseTaken is false, so the first branch is taken and writes nothing.
  // Were the else to attach to a test hidden in the macro, it would run and set elseTaken to true.
  if (!elseTaken)
    DEBUG_TO(cdebug) << builder.text(2) << std::endl;
  else
    elseTaken = true;
  EXPECT_EQ(written, 0);
  EXPECT_EQ(builder.built, 0);
  EXPECT_FALSE(elseTaken);
  EXPECT_FALSE(DebugStreamOn(cdebug));
  EXPECT_FALSE(DebugStreamOn(cnull));

  // A program's own stream on its own null ostream is off the same way.
  nullstreambuf programNullBuffer;
  std::ostream programNull(&programNullBuffer);
  DebugStream capp(&programNull, "capp");
  DEBUG_TO(capp) << CountedOperand{&written} << builder.text(3) << std::endl;
  EXPECT_EQ(written, 0);
  EXPECT_EQ(builder.built, 0);
}

TEST_F(DebugStreams, GuardedInsertionsOnAStreamThatIsOnWriteTheSameText) {
  int written = 0;
  TextBuilder builder;
  // Writes the same two lines with or without the guard, each time into a new capture, and returns
  // the text.
  auto writeLines = [&](bool guarded) {
    Capture capture("capture");
    RedirectDebugStream("cdebug=Scapture");
    EXPECT_TRUE(DebugStreamOn(cdebug));
    if (guarded) {
      DEBUG_TO(cdebug) << "value " << 42 << ' ' << CountedOperand{&written} << ' '
                       << builder.text(7) << std::hex << 255 << std::dec << std::endl;
      DEBUG_TO(cdebug) << "open line ";
      DEBUG_TO(cdebug) << "continued" << std::endl << std::flush;
    } else {
      cdebug << "value " << 42 << ' ' << CountedOperand{&written} << ' ' << builder.text(7)
             << std::hex << 255 << std::dec << std::endl;
      cdebug << "open line ";
      cdebug << "continued" << std::endl << std::flush;
    }
    // Takes cdebug off the capture before the capture goes out of scope.
    RedirectDebugStream("cdebug=n");
    return capture.text();
  };
  const std::string plain = writeLines(false);
  const std::string guarded = writeLines(true);
  // 255 in hexadecimal follows "text 7" without a blank, which gives "7ff". The second line is put
  // together from two statements, so a guard must not end a line by itself.
  EXPECT_TRUE(matchesLines(guarded, {linePattern("cdebug", "value 42 counted text 7ff"),
                                     linePattern("cdebug", "open line continued")}))
      << guarded;
  // The same bytes but for the time of day in each line's prefix.
  const std::regex time(R"(\d\d:\d\d:\d\d\.\d\d\d)");
  EXPECT_EQ(std::regex_replace(guarded, time, "T"), std::regex_replace(plain, time, "T"));
  // One write and one build for each of the two runs: the guard neither skips nor repeats an
  // operand on a stream that is on.
  EXPECT_EQ(written, 2);
  EXPECT_EQ(builder.built, 2);
}

TEST_F(DebugStreams, DebugPrintfFormatsOntoARegisteredStream) {
  Capture capture("capture");
  RedirectDebugStream("chwsim=Scapture");
  DebugPrintf("chwsim", "gpio %d = %s", 7, "on");
  EXPECT_EQ(capture.text(), "");  // no end of line is added
  DebugPrintf("chwsim", "\n");
  EXPECT_TRUE(matchesLines(capture.text(), {linePattern("chwsim", "gpio 7 = on")}))
      << capture.text();

  // Longer text is cut to 1023 characters, here before its newline.
  std::string longText(1500, 'y');
  // The 1500 characters are cut to 1023 and the newline is lost with the rest, so the line stays
  // open until the next call supplies one.
  DebugPrintf("chwsim", "%s\n", longText.c_str());
  DebugPrintf("chwsim", "\n");
  EXPECT_TRUE(matchesLines(capture.text(), {linePattern("chwsim", "gpio 7 = on"),
                                            linePattern("chwsim", std::string(1023, 'y'))}));
}

TEST_F(DebugStreams, DebugPrintfOnAnUnregisteredNameDoesNothing) {
  // A child process shows that nothing reaches either standard output, not even a report of the
  // unknown name.
  ChildResult r = runInChild([] { DebugPrintf("cnosuchstream", "text %d\n", 1); });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(DebugStreams, RedirectAllAppliesTheOutputToEveryStream) {
  std::string path = tempPath("all.txt");
  EXPECT_EQ(RedirectAllDebugStreams("f" + path), 0);
  // Opening the same file for each stream must give one shared output, so the loop compares the
  // targets with this pointer.
  std::ostream* file = FindOpenStream(path);
  ASSERT_NE(file, nullptr);
  for (const auto& s : standardStreams()) EXPECT_EQ(s.stream->prepend()->target(), file) << s.name;
  cwarn << "shared" << std::endl;
  ctimer << "shared" << std::endl;
  UnregisterDebugStream(path);
  EXPECT_NE(readFile(path).find("cwarn "), std::string::npos);
  EXPECT_NE(readFile(path).find("ctimer "), std::string::npos);
  std::remove(path.c_str());
}

TEST_F(DebugStreams, RedirectAllReportsEachStreamOfAnUnknownSocket) {
  ChildResult r = runInChild([] { RedirectAllDebugStreams("Sgone"); });
  std::size_t count = 0;
  // Counts the reports, continuing one character after each hit until no more is found.
  for (std::size_t at = r.err.find("unable to open socket gone\n"); at != std::string::npos;
       at = r.err.find("unable to open socket gone\n", at + 1))
    ++count;
  // At least the 68 standard streams report. More are allowed, since a program or another test may
  // have registered streams of its own.
  EXPECT_GE(count, 68u);
  // The text is exactly as long as the counted reports together, so nothing else was written.
  EXPECT_EQ(r.err.size(), count * std::string("unable to open socket gone\n").size());
}

// The missing output is reported once for the whole command, not once for each stream, and the
// targets stay as they were.
TEST_F(DebugStreams, RedirectAllWithoutOutputChangesNothing) {
  Capture errors("errors");
  RedirectDebugStream("cerror=Serrors");
  EXPECT_EQ(RedirectAllDebugStreams(""), 0);
  EXPECT_EQ(chsm.prepend()->target(), &nullOstream());
  EXPECT_TRUE(
      matchesLines(errors.text(), {linePattern("cerror", "Library Error: = missing output name")}))
      << errors.text();
}

// A plain string stream does not have the prefixing buffer, so the check of that pointer fails and
// the child aborts. The expected text quotes where the check stands in dbstrm.cpp; moving it there
// means changing the strings here.
TEST_F(DebugStreams, StreamWithoutPrefixingBufferIsABrokenInvariant) {
  ChildResult r = runInChild([] {
    std::ostringstream plain;
    SetStreamOutput(&plain, "s");
  });
  EXPECT_EQ(r.signal, SIGABRT);
  EXPECT_EQ(r.out, "ValidPtr( (nil) ) failed\n");
  EXPECT_NE(r.err.find("Invalid Pointer:0\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("+- Shared/Sources/streams/dbstrm.cpp:195: AssertMsg  "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("ValidPtr( psb )\nShared/Sources/streams/dbstrm.cpp:195:\n"),
            std::string::npos)
      << r.err;
}

TEST(DebugStreamStaticInit, StreamsWorkFromOtherUnitsStaticConstructors) {
  // The observations were recorded by a static constructor of another unit, before main; this test
  // merely reads them.
  StaticInitObservations seen = staticInitObservations();
  EXPECT_TRUE(seen.registeredAtStart);
  EXPECT_TRUE(seen.cwarnOnStandardOutput);
  EXPECT_TRUE(std::regex_match(
      seen.written, std::regex(linePattern("cprogress", "written from a static constructor"))))
      << seen.written;
}

TEST(DebugStreamPrefix, StreamDirectedBackToItselfDoesNotLoop) {
  std::ostringstream target;
  DebugStream first(&target, "first");
  DebugStream second(&first, "second");
  // Each stream now leads to the other. A line must be dropped after a finite number of steps
  // rather than passed round without end.
  first.setTarget(&second);  // first -> second -> first
  first << "round" << std::endl;
  second << "trip" << std::endl;
  // Breaks the loop. The target then holds just the last line, so neither looping line reached it
  // later.
  first.setTarget(&target);
  first << "still works" << std::endl;
  EXPECT_TRUE(std::regex_match(target.str(), std::regex(linePattern("first", "still works"))))
      << target.str();
}

// The value is split at its first equals sign, and the output part is given to each name. So
// "capp=fout=x" keeps "fout=x" whole, and the empty name in "a,,b=e" yields "=e". Without an
// equals sign the answer is false and no specs come out.
TEST(DebugStreamOption, NamesShareTheOutputAndAValueWithoutEqualsIsRefused) {
  struct Case {
    const char* value;
    bool valid;
    std::vector<std::string> specs;
  } cases[] = {
      {"capp,cquilraw=s", true, {"capp=s", "cquilraw=s"}},
      {"capp=fout=x", true, {"capp=fout=x"}},
      {"a,,b=e", true, {"a=e", "=e", "b=e"}},
      {"=s", true, {"=s"}},
      {"capp", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::string> specs;
    EXPECT_EQ(c.valid, SplitDebugStreamSpecs(c.value, &specs));
    EXPECT_EQ(c.specs, specs);
  }
}

// One applier answers every program's debugStream option in the form the
// program gives it: a list of names or one spec, with or without the echo.
TEST_F(DebugStreams, DebugStreamOptionIsAppliedAndAnsweredInItsForm) {
  Capture errors("errors");
  Capture capture("capture");
  RedirectDebugStream("cerror=Serrors");
  // The fields say whether a list of names is accepted, whether accepted specs are echoed, and
  // what stands before each answer line.
  const DebugStreamOptionForm list = {true, true, "   "};
  const DebugStreamOptionForm single = {false, false, ""};
  struct Case {
    const char* name;
    const DebugStreamOptionForm& form;
    std::string value;
    // The number of specs that were refused, which is also the result of the call; the other specs
    // of the list are still applied.
    int refused;
    std::string out;
    std::string err;
    bool libraryError;  // reported on cerror by the registry
    bool captured;      // chsm now writes to the capture
  } cases[] = {
      {"list of names", list, "chsm,cver=Scapture", 0,
       "   debugStream      = chsm=Scapture\n   debugStream      = cver=Scapture\n", "", false, true},
      {"list with an unknown name", list, "nosuch,chsm=Scapture", 1, "   debugStream      = chsm=Scapture\n",
       "   unknown stream nosuch=Scapture\n", false, true},
      {"list without =", list, "chsm", 1, "", "   debugStream needs name[,name...]=output: chsm\n", false,
       false},
      {"list without output", list, "chsm=", 1, "", "", true, false},
      {"one spec", single, "chsm=Scapture", 0, "", "", false, true},
      {"one spec is not a list", single, "chsm,cver=Scapture", 1, "", "unknown stream chsm,cver=Scapture\n",
       false, false},
      {"one spec without =", single, "chsm", 1, "", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes chsm off the capture, so that a success of the previous case cannot pass for one of
    // this case.
    RedirectDebugStream("chsm=n");
    // The reports of earlier cases stay in the capture, so a new one shows as growth of the text.
    const size_t reportsBefore = errors.text().size();
    StandardCapture out(std::cout);
    StandardCapture err(std::cerr);
    // Without streams given, the echo goes to standard output and refusals to standard error. With
    // the single form, "chsm,cver" is looked up as one name and is unknown.
    EXPECT_EQ(c.refused, ApplyDebugStreamOption(c.value, c.form));
    EXPECT_EQ(c.out, out.text());
    EXPECT_EQ(c.err, err.text());
    EXPECT_EQ(c.libraryError, errors.text().size() > reportsBefore) << errors.text();
    EXPECT_EQ(c.captured, chsm.prepend()->target() == capture.output());
  }
}

// A program's group name stands for its member streams: a name that begins
// with one of the group's prefixes is applied to every member with its
// output; answers go to the streams the program gives.
TEST_F(DebugStreams, GroupNameIsAppliedToEveryMember) {
  Capture errors("errors");
  Capture capture("capture");
  RedirectDebugStream("cerror=Serrors");
  // The prefixes come first, then the members. "cbothx" begins with "cboth" and stands for chsm
  // and cver; "xboth" merely contains "both" and is taken as an unknown stream.
  const DebugStreamGroup pair = {{"both", "cboth"}, {"chsm", "cver"}};
  // The form holds a pointer to the group, so the group must live as long as the form is used.
  const DebugStreamOptionForm form = {true, true, "  ", &pair};
  struct Case {
    const char* value;
    // The members count one by one: "both=" has no output for either of the two, which makes two
    // refusals.
    int refused;
    std::string out;
    std::string err;
    bool libraryError;  // reported on cerror by the registry
    bool captured;      // chsm now writes to the capture
  } cases[] = {
      {"cbothx,nosuch=Scapture", 1,
       "  debugStream      = chsm=Scapture\n  debugStream      = cver=Scapture\n",
       "  unknown stream nosuch=Scapture\n", false, true},
      {"xboth=Scapture", 1, "", "  unknown stream xboth=Scapture\n", false, false},
      {"both=", 2, "", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RedirectDebugStream("chsm=n");
    const size_t reportsBefore = errors.text().size();
    std::ostringstream out, err;
    // The echo and the unknown names go to these two streams, while a malformed spec is still
    // reported by the registry on cerror.
    EXPECT_EQ(c.refused, ApplyDebugStreamOption(c.value, form, out, err));
    EXPECT_EQ(c.out, out.str());
    EXPECT_EQ(c.err, err.str());
    EXPECT_EQ(c.libraryError, errors.text().size() > reportsBefore) << errors.text();
    EXPECT_EQ(c.captured, chsm.prepend()->target() == capture.output());
  }
}
