// One set of cases for both stand-ins of the streaming module: the fake in
// the test's own process and the Python stand-in (sim/modulesim.py) in a
// child process over TCP. A case drives the module only through its link and
// its control commands, with a small menu of its own, and states what the
// module sends back; each case runs on both, so a case is written once and
// holds both to it.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "BcLinkHooks.h"
#include "ModuleCodec.h"
#include "ModuleFake.h"
#include "ModuleRegisters.h"
#include "ModuleSimProcess.h"
#include "Socket.h"

namespace {

using modulefake::Bytes;
using modulefake::ModuleCodec;
using modulefake::ModulePacket;

using modulefake::kRegCurrentStreamMimeType;
using modulefake::kRegCurrentStreamTitle;
using modulefake::kRegCurrentStreamUrl;
using modulefake::kRegDeviceStatus;
using modulefake::kRegDrc;
using modulefake::kRegDrcCmd;
using modulefake::kRegDrcLines;
using modulefake::kRegPlayMimeType;
using modulefake::kRegPlayStreamTitle;
using modulefake::kRegPlayStreamUrl;
using modulefake::kRegReadAll;
// A register the module only stores.
constexpr uint8_t kRegSpare = 90;

// DRC keys and the radio's source id.
constexpr uint8_t kKeyEsc = 0x1E;
constexpr uint8_t kKeyRefresh = 0x1F;
constexpr uint8_t kKeyLeft = 0x25;
constexpr uint8_t kKeyScrollDown = 0x28;
constexpr uint8_t kKeyEnter = 0x29;
constexpr uint8_t kKeyJump = 0x99;
constexpr uint8_t kKeyGoTo = 0x9A;
constexpr uint8_t kKeyHome = 0xAC;
constexpr uint8_t kKeyNext = 0xB0;
constexpr uint8_t kKeyStop = 0xB2;
constexpr uint8_t kRadio = 3;
constexpr uint8_t kNoSuchSource = 99;

// The module sends DRC messages in parts of this many bytes.
constexpr size_t kDrcPart = 256;

// Lists with rows of every kind: opening, playing (with ids given, made up
// and counted), showing a message; the radio's rows are TuneIn streams.
const char* const kMenu = R"({
  "home": "top",
  "sources": {"3": "radio"},
  "lists": {
    "top": {"title": "Home", "scrid": "89", "rows": [
      {"text": "Radio", "open": "radio"},
      {"text": "Broken", "message": {"scrid": 131, "text": "Unable | to browse"}}]},
    "radio": {"title": "Radio", "scrid": "102.1", "cbid": 3, "stream_type": "24", "rows": [
      {"text": "Alpha", "play": true, "id": "a1", "artist": "Morning Show",
       "url": "http://radio.example/alpha", "mime": 7},
      {"text": "Station {n}", "count": 2, "play": true},
      {"text": "Zulu", "play": true, "id": "z1"}]}
  }
})";

// A DRC message in short: what a host takes from it, or the text itself
// when it is not whole.
//   browse <title> [<scrid> <cbid>]: <text>(<flags>)#<uid>, ...
//   status <play state> <play id or -> <cbid> at <position>/<rows>, or at -
//   play <track> on <channel>, or play nothing
//   msg <scrid>: <line> | <line>
std::string field(const std::string& xml, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(xml, match, std::regex(pattern)) ? match[1].str() : "?";
}

std::string browseSummary(const std::string& xml) {
  std::string text = "browse " + field(xml, R"re(<text id="title">([^<]*)<)re") + " [" +
                     field(xml, R"re(<text id="scrid">([^<]*)<)re") + " " +
                     field(xml, R"re(<text id="cbid">([^<]*)<)re") + "]:";
  const std::regex line(
      R"re(<text id="line(\d+)"(?: flag="([^"]*)")?>([^<]*)</text>(?:<text id="uID\1">([^<]*)</text>)?)re");
  const char* separator = " ";
  for (std::sregex_iterator it(xml.begin(), xml.end(), line), end; it != end; ++it) {
    const std::smatch& row = *it;
    text += separator + row[3].str();
    if (row[2].matched) text += "(" + row[2].str() + ")";
    if (row[4].matched) text += "#" + row[4].str();
    separator = ", ";
  }
  return text;
}

std::string statusSummary(const std::string& xml) {
  std::smatch position;
  const bool counted =
      std::regex_search(xml, position, std::regex(R"re(<value id="listpos" max="(\d+)">(\d+)<)re"));
  const std::string id = field(xml, R"re(<icon id="curPlayId" text="([^"]*)")re");
  return "status " + field(xml, R"re(<icon id="play">([^<]*)<)re") + " " + (id.empty() ? "-" : id) +
         " " + field(xml, R"re(<text id="cbid">([^<]*)<)re") + " at " +
         (counted ? position[2].str() + "/" + position[1].str() : std::string("-"));
}

std::string messageSummary(const std::string& xml) {
  std::string text = "msg " + field(xml, R"re(<text id="scrid">([^<]*)<)re") + ":";
  const std::regex line(R"re(<text id="line\d+">([^<]*)</text>)re");
  const char* separator = " ";
  for (std::sregex_iterator it(xml.begin(), xml.end(), line), end; it != end; ++it) {
    text += separator + (*it)[1].str();
    separator = " | ";
  }
  return text;
}

// The name of a message's first element, as its end tag closes it.
std::string firstElement(const std::string& xml) {
  std::smatch name;
  return std::regex_search(xml, name, std::regex(R"re(^<(\w+))re")) ? name[1].str() : "";
}

bool isWhole(const std::string& xml) {
  const std::string end = "</" + firstElement(xml) + ">";
  return xml.size() >= end.size() && xml.compare(xml.size() - end.size(), end.size(), end) == 0;
}

std::string summary(const std::string& xml) {
  if (!isWhole(xml)) return xml;
  if (xml.rfind("<view id=\"browse\">", 0) == 0) return browseSummary(xml);
  if (xml.rfind("<update id=\"status\">", 0) == 0) return statusSummary(xml);
  if (xml.rfind("<view id=\"play\">", 0) == 0) {
    const std::string track = field(xml, R"re(<text id="track">([^<]*)<)re");
    if (track.empty()) return "play nothing";
    return "play " + track + " on " + field(xml, R"re(<text id="channel">([^<]*)<)re");
  }
  if (xml.rfind("<view id=\"msg\">", 0) == 0) return messageSummary(xml);
  return xml;
}

// What the module sent in answer to one step: every packet in order, a DRC
// message joined from its parts and in short, any other packet as the log
// describes it; and the DRC messages whole.
struct Answer {
  std::vector<std::string> said;
  std::vector<std::string> views;
};

// The host's end of the module link, opened through the link's operations
// as strovel opens it, so it reaches either stand-in.
class ModuleWire {
 public:
  explicit ModuleWire(ModuleStandIn& module) : module_(module) {
    const int fd = BCIO_LinkHooks().open("127.0.0.1", module.modulePort(), true);
    if (fd != BcLinkHooks::kNoLink) link_.reset(new CSocket(fd, "module contract"));
  }

  bool open() const { return link_ != nullptr; }

  Answer shortWrite(uint8_t reg, uint8_t b0, uint8_t b1) {
    return exchange(ModuleCodec::image(modulefake::kShortWrite, reg, "", b0, b1));
  }
  Answer shortRead(uint8_t reg) {
    return exchange(ModuleCodec::image(modulefake::kShortRead, reg, ""));
  }
  Answer longRead(uint8_t reg) {
    return exchange(ModuleCodec::image(modulefake::kLongRead, reg, ""));
  }
  // DRC keys, one register-72 write each, as one step.
  Answer keys(const std::vector<uint8_t>& codes) {
    Bytes wire;
    for (uint8_t code : codes)
      wire += ModuleCodec::frame(ModuleCodec::image(modulefake::kShortWrite, kRegDrcCmd, "", code));
    return send(wire);
  }
  // A stream asked for by its title, URL and type, as one step.
  Answer playStream(const std::string& title, const std::string& url, uint8_t mime) {
    return send(
        ModuleCodec::frame(ModuleCodec::image(modulefake::kLongWrite, kRegPlayStreamTitle, title)) +
        ModuleCodec::frame(ModuleCodec::image(modulefake::kLongWrite, kRegPlayStreamUrl, url)) +
        ModuleCodec::frame(
            ModuleCodec::image(modulefake::kShortWrite, kRegPlayMimeType, "", mime)));
  }
  // A control command, which must succeed, and what the module sent for it.
  Answer command(const std::string& line) {
    const std::string answer = module_.command(line);
    const std::string ok = "OK\n";
    EXPECT_TRUE(answer.size() >= ok.size() &&
                answer.compare(answer.size() - ok.size(), ok.size(), ok) == 0)
        << line << ": " << answer;
    return collect();
  }

 private:
  Answer exchange(const Bytes& image) { return send(ModuleCodec::frame(image)); }

  Answer send(const Bytes& wire) {
    EXPECT_TRUE(
        BCIO_LinkHooks().send(*link_, reinterpret_cast<const uint8_t*>(wire.data()), wire.size()));
    return collect();
  }

  // Reads until nothing is on its way in either direction.
  Answer collect() {
    Answer answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      readWaiting(answer);
      if (module_.caughtUp(traffic_)) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the module's answer did not end";
        break;
      }
      pollfd ready{link_->GetSocketFD(), POLLIN, 0};
      poll(&ready, 1, 50);
    }
    readWaiting(answer);
    EXPECT_TRUE(partialView_.empty()) << "a DRC message without its end: " << partialView_;
    return answer;
  }

  void readWaiting(Answer& answer) {
    pollfd ready{link_->GetSocketFD(), POLLIN, 0};
    while (poll(&ready, 1, 0) > 0) {
      uint8_t bytes[4096];
      const int count = BCIO_LinkHooks().receive(*link_, bytes, sizeof bytes);
      if (count <= 0) {
        ADD_FAILURE() << "the module closed the link";
        return;
      }
      for (const Bytes& stuffed :
           splitter_.feed(Bytes(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count))))
        take(stuffed, answer);
    }
  }

  void take(const Bytes& stuffed, Answer& answer) {
    Bytes image;
    ModulePacket packet;
    std::string error;
    if (!ModuleCodec::unstuff(stuffed, image, error) || !ModuleCodec::parse(image, packet, error)) {
      ADD_FAILURE() << "a packet the host cannot read: " << error;
      return;
    }
    if (packet.type != modulefake::kLongWrite || packet.reg != kRegDrc) {
      answer.said.push_back(packet.describe());
      return;
    }
    // A part shorter than a whole one ends its message, and so does a whole
    // part that closes the message's first element.
    partialView_ += packet.data;
    if (packet.data.size() == kDrcPart && !isWhole(partialView_)) return;
    answer.said.push_back(summary(partialView_));
    answer.views.push_back(partialView_);
    partialView_.clear();
  }

  ModuleStandIn& module_;
  LinkTraffic traffic_;
  std::unique_ptr<CSocket> link_;
  modulefake::ModuleStreamSplitter splitter_;
  std::string partialView_;
};

using Said = std::vector<std::string>;

struct StandInKind {
  const char* name;
  std::function<std::unique_ptr<ModuleStandIn>(const std::string& menuFile)> make;
};

void PrintTo(const StandInKind& kind, std::ostream* out) { *out << kind.name; }

class ModuleStandInContract : public ::testing::TestWithParam<StandInKind> {
 protected:
  void SetUp() override {
    char name[] = "/tmp/module-contract-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    menuFile_ = name;
    std::ofstream(menuFile_) << kMenu;
    module_ = GetParam().make(menuFile_);
    ASSERT_GT(module_->modulePort(), 0);
    wire_.reset(new ModuleWire(*module_));
    ASSERT_TRUE(wire_->open());
  }
  void TearDown() override {
    wire_.reset();
    module_.reset();
    std::remove(menuFile_.c_str());
  }

  ModuleWire& wire() { return *wire_; }
  Answer keys(const std::vector<uint8_t>& codes) { return wire_->keys(codes); }

  std::string menuFile_;
  std::unique_ptr<ModuleStandIn> module_;
  std::unique_ptr<ModuleWire> wire_;
};

const Said kHome = {"browse Home [89 0]: Radio(ds)#top-1, Broken#top-2", "status empty - 0 at 1/2"};
const std::string kRadioRows =
    "Alpha(ps)#a1, Station 1(p)#radio-2, Station 2(p)#radio-3, Zulu(p)#z1";

// Each key that moves in the menu is answered with the browse view, then
// the status update with the list position.
TEST_P(ModuleStandInContract, ListsAnswerEachKeyWithTheBrowseViewThenTheListPosition) {
  struct Case {
    const char* name;
    std::vector<uint8_t> keys;
    Said said;
  };
  const Case cases[] = {
      {"home", {kKeyHome}, kHome},
      {"a source by its id",
       {kKeyGoTo, kRadio, kKeyEsc},
       {"browse Radio [102.1 3]: " + kRadioRows, "status empty - 3 at 1/4"}},
      {"down twice",
       {kKeyScrollDown, kKeyScrollDown},
       {"browse Radio [102.1 3]: Alpha(p)#a1, Station 1(ps)#radio-2, Station 2(p)#radio-3, "
        "Zulu(p)#z1",
        "status empty - 3 at 2/4",
        "browse Radio [102.1 3]: Alpha(p)#a1, Station 1(p)#radio-2, Station 2(ps)#radio-3, "
        "Zulu(p)#z1",
        "status empty - 3 at 3/4"}},
      {"back to the list above", {kKeyLeft}, kHome},
      {"into the row under the cursor",
       {kKeyEnter},
       {"browse Radio [102.1 3]: " + kRadioRows, "status empty - 3 at 1/4"}},
      {"to the first row from the letter on",
       {kKeyJump, 'T', kKeyEsc},
       {"browse Radio [102.1 3]: Zulu(ps)#z1", "status empty - 3 at 4/4"}},
      {"a source the module does not have",
       {kKeyGoTo, kNoSuchSource, kKeyEsc},
       {"msg 131: Unable To Browse"}},
      {"a row that shows a message",
       {kKeyHome, kKeyScrollDown, kKeyEnter},
       {kHome[0], kHome[1], "browse Home [89 0]: Radio(d)#top-1, Broken(s)#top-2",
        "status empty - 0 at 2/2", "msg 131: Unable | to browse"}},
      {"back from the message",
       {kKeyLeft},
       {"browse Home [89 0]: Radio(d)#top-1, Broken(s)#top-2", "status empty - 0 at 2/2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keys(c.keys).said, c.said);
  }
}

// A page holds register 73's lines around the cursor; a playing row carries
// "+"; a list may come without its rows while its list position still
// counts them.
TEST_P(ModuleStandInContract, RowsShowAPageAroundTheCursorAndWhatPlays) {
  keys({kKeyGoTo, kRadio, kKeyEsc});
  struct Case {
    const char* name;
    std::function<Answer()> step;
    Said said;
  };
  const Case cases[] = {
      {"two lines a page",
       [this] { return wire().shortWrite(kRegDrcLines, 0, 2); },
       {"browse Radio [102.1 3]: Alpha(ps)#a1, Station 1(p)#radio-2", "status empty - 3 at 1/4"}},
      {"the page follows the cursor",
       [this] {
         return keys({kKeyScrollDown, kKeyScrollDown});
       },
       {"browse Radio [102.1 3]: Alpha(p)#a1, Station 1(ps)#radio-2", "status empty - 3 at 2/4",
        "browse Radio [102.1 3]: Station 1(p)#radio-2, Station 2(ps)#radio-3",
        "status empty - 3 at 3/4"}},
      {"the row entered plays: its service's stream type, the stream, the views",
       [this] { return keys({kKeyEnter}); },
       {"FW reg 81 [24 00]", "VW reg 75 l=9 Station 2",
        "VW reg 76 l=35 http://radio.example/stream/radio-3", "FW reg 77 [03 00]",
        "browse Radio [102.1 3]: Station 1(p)#radio-2, Station 2(ps+)#radio-3",
        "play Station 2 on Radio", "status play radio-3 3 at 3/4"}},
      {"Refresh View on the play view brings the status with it",
       [this] { return keys({kKeyRefresh}); },
       {"play Station 2 on Radio", "status play radio-3 3 at 3/4"}},
      {"the next view of a list so titled comes without its rows",
       [this] { return wire().command("data no-rows Radio"); },
       {}},
      {"another list keeps its rows",
       [this] { return keys({kKeyHome}); },
       {kHome[0], "status play radio-3 3 at 1/2"}},
      {"rows hidden",
       [this] {
         return keys({kKeyGoTo, kRadio, kKeyEsc});
       },
       {"browse Radio [102.1 3]:", "status play radio-3 3 at 1/4"}},
      {"and shown again",
       [this] { return keys({kKeyRefresh}); },
       {"browse Radio [102.1 3]: Alpha(ps)#a1, Station 1(p)#radio-2",
        "status play radio-3 3 at 1/4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.step().said, c.said);
  }
}

// Answers a module cuts short: half a view, a status update without its
// list position, a list shorter than it was, a short read of a value stored
// in another length.
TEST_P(ModuleStandInContract, ShortAnswersAreCutAsTheCommandSaysAndOnlyOnce) {
  keys({kKeyGoTo, kRadio, kKeyEsc});
  EXPECT_TRUE(wire().command("data short").said.empty());
  const Answer cut = keys({kKeyRefresh});
  const Answer whole = keys({kKeyRefresh});
  ASSERT_EQ(cut.views.size(), 2u);
  ASSERT_EQ(whole.views.size(), 2u);
  EXPECT_EQ(cut.views[0], whole.views[0].substr(0, whole.views[0].size() / 2));
  EXPECT_EQ(cut.views[1], whole.views[1]) << "only the next view is cut";

  wire().command("data no-listpos");
  EXPECT_EQ(keys({kKeyScrollDown}).said,
            (Said{"browse Radio [102.1 3]: Alpha(p)#a1, Station 1(ps)#radio-2, "
                  "Station 2(p)#radio-3, Zulu(p)#z1",
                  "status empty - 3 at -"}));
  EXPECT_EQ(keys({kKeyScrollDown}).said.back(), "status empty - 3 at 3/4");
  // A list the module refreshed shorter keeps the cursor on a row it has.
  EXPECT_EQ(wire().command("data shrink 2").said,
            (Said{"browse Radio [102.1 3]: Alpha(p)#a1, Station 1(ps)#radio-2",
                  "status empty - 3 at 2/2"}));

  struct Case {
    const char* stored;
    const char* read;
  } cases[] = {
      {"31", "FW reg 90 [31 00]"}, {"31 32 33", "FW reg 90 [31 32]"}, {"", "FW reg 90 [00 00]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    wire().command("set 90 " + std::string(c.stored));
    EXPECT_EQ(wire().shortRead(kRegSpare).said, Said{c.read});
  }
}

// A silent module takes every packet and answers none, until the silence
// ends.
TEST_P(ModuleStandInContract, ASilentModuleAnswersNothingUntilTheSilenceEnds) {
  const Said status = {"FW reg 17 [21 00]"};
  EXPECT_EQ(wire().shortRead(kRegDeviceStatus).said, status);
  wire().command("silence 600");
  EXPECT_TRUE(wire().shortRead(kRegDeviceStatus).said.empty());
  EXPECT_TRUE(keys({kKeyHome}).said.empty());
  EXPECT_NE(module_->command("log").find("silent, not answered"), std::string::npos);
  wire().command("silence 0");
  EXPECT_EQ(wire().shortRead(kRegDeviceStatus).said, status);
}

// What the module sends in answer to the next read of a register, or to the
// next key of a code, can be lost on the link, once; the module itself
// takes the packet as ever, and the next one is answered.
TEST_P(ModuleStandInContract, AnAnswerLostOnTheLinkIsLostOnce) {
  const Said status = {"FW reg 17 [21 00]"};
  wire().command("lose read 17");
  EXPECT_TRUE(wire().shortRead(kRegDeviceStatus).said.empty());
  EXPECT_EQ(wire().shortRead(kRegDeviceStatus).said, status);
  wire().command("lose key ac");
  EXPECT_TRUE(keys({kKeyHome}).said.empty());
  EXPECT_FALSE(keys({kKeyHome}).said.empty());
}

// What a host reads back when power returns: Read All, the current stream
// the module reported as it started, and the view it shows.
TEST_P(ModuleStandInContract, AfterPowerReturnsTheModuleAnswersWithWhatPlays) {
  EXPECT_EQ(wire().shortRead(kRegReadAll).said,
            (Said{"FW reg 17 [21 00]", "VW reg 37 l=7 I2.14.3", "VW reg 38 l=6 B1.4.0",
                  "VW reg 39 l=6 C3.1.7"}));
  keys({kKeyGoTo, kRadio, kKeyEsc});
  const Said alpha = {"VW reg 75 l=5 Alpha", "VW reg 76 l=26 http://radio.example/alpha",
                      "FW reg 77 [07 00]"};
  // The current stream is reported as the row starts, after its service's
  // stream type and before its views.
  const Said played = keys({kKeyEnter}).said;
  ASSERT_GE(played.size(), alpha.size() + 1);
  EXPECT_EQ(played[0], "FW reg 81 [24 00]");
  EXPECT_EQ(Said(played.begin() + 1, played.begin() + 1 + static_cast<long>(alpha.size())), alpha);
  struct Case {
    const char* name;
    std::function<Answer()> step;
    Said said;
  };
  const Case cases[] = {
      {"title", [this] { return wire().longRead(kRegCurrentStreamTitle); }, {alpha[0]}},
      {"URL", [this] { return wire().longRead(kRegCurrentStreamUrl); }, {alpha[1]}},
      {"type", [this] { return wire().shortRead(kRegCurrentStreamMimeType); }, {alpha[2]}},
      {"the view shown", [this] { return wire().longRead(kRegDrc); }, {"play Alpha on Radio"}},
      {"the next row plays",
       [this] { return keys({kKeyNext}); },
       {"FW reg 81 [24 00]", "VW reg 75 l=9 Station 1",
        "VW reg 76 l=35 http://radio.example/stream/radio-2", "FW reg 77 [03 00]",
        "play Station 1 on Radio", "status play radio-2 3 at 1/4"}},
      {"its title",
       [this] { return wire().longRead(kRegCurrentStreamTitle); },
       {"VW reg 75 l=9 Station 1"}},
      {"stopped", [this] { return keys({kKeyStop}); }, {"play nothing", "status empty - 3 at 1/4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.step().said, c.said);
  }
}

// The host resumes after power-up by asking for the current stream by its
// URL: the row that plays goes on as itself, with its list's title, its play
// id and its service; the module knows a row only while it plays, so any
// other URL plays as a list of its own, without them. A stream asked for by
// URL reports no stream type: only a row that starts from its list does.
TEST_P(ModuleStandInContract, TheStreamOfTheRowThatPlaysAskedForByUrlGoesOnAsThatRow) {
  keys({kKeyGoTo, kRadio, kKeyEsc, kKeyEnter});
  struct Case {
    const char* name;
    const char* title;
    const char* url;
    uint8_t mime;
    Said said;
  };
  const Case cases[] = {
      {"the playing row's own URL",
       "Alpha",
       "http://radio.example/alpha",
       7,
       {"VW reg 75 l=5 Alpha", "VW reg 76 l=26 http://radio.example/alpha", "FW reg 77 [07 00]",
        "play Alpha on Radio", "status play a1 3 at 1/4"}},
      {"another URL",
       "Harbour",
       "http://radio.example/harbour",
       3,
       {"VW reg 75 l=7 Harbour", "VW reg 76 l=28 http://radio.example/harbour", "FW reg 77 [03 00]",
        "play Harbour on ", "status play - 0 at 1/4"}},
      {"the row's URL once another stream took its place",
       "Alpha",
       "http://radio.example/alpha",
       7,
       {"VW reg 75 l=5 Alpha", "VW reg 76 l=26 http://radio.example/alpha", "FW reg 77 [07 00]",
        "play Alpha on ", "status play - 0 at 1/4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wire().playStream(c.title, c.url, c.mime).said, c.said);
  }
}

// A list refreshed shorter than the row that plays from it would leave the
// module playing a row it no longer has: the command is refused and nothing
// changes.
TEST_P(ModuleStandInContract, AListIsNotShrunkPastTheRowThatPlaysFromIt) {
  keys({kKeyGoTo, kRadio, kKeyEsc, kKeyScrollDown, kKeyScrollDown, kKeyEnter});
  EXPECT_EQ(module_->command("data shrink 2"), "ERR row 3 plays: the list keeps at least 3 rows\n");
  EXPECT_EQ(keys({kKeyScrollDown}).said,
            (Said{"browse Radio [102.1 3]: Alpha(p)#a1, Station 1(p)#radio-2, "
                  "Station 2(p+)#radio-3, Zulu(ps)#z1",
                  "status play radio-3 3 at 4/4"}))
      << "the refused command sent nothing and left the list whole";
  EXPECT_EQ(wire().command("data shrink 3").said,
            (Said{"browse Radio [102.1 3]: Alpha(p)#a1, Station 1(p)#radio-2, "
                  "Station 2(ps+)#radio-3",
                  "status play radio-3 3 at 3/3"}));
}

const StandInKind kFake = {"InProcess", [](const std::string& menuFile) {
                             return std::unique_ptr<ModuleStandIn>(new ModuleFake(menuFile));
                           }};
const StandInKind kPythonStandIn = {
    "OverTcp", [](const std::string& menuFile) {
      return std::unique_ptr<ModuleStandIn>(new ModuleSim(menuFile));
    }};

std::string kindName(const ::testing::TestParamInfo<StandInKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Fake, ModuleStandInContract, ::testing::Values(kFake), kindName);
INSTANTIATE_TEST_SUITE_P(PythonStandIn, ModuleStandInContract, ::testing::Values(kPythonStandIn),
                         kindName);

}  // namespace
