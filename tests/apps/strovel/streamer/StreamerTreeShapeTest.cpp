// The built tree against the schema tables: every path with its name, kind,
// read-only and persist flags, initial value and limits. The expected lines
// are written from the schema tables (loops stand for their repeated rows),
// not read back from the builder.
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "NVTreeFfs.h"
#include "QVTree.h"
#include "StreamerTreeFixture.h"

namespace {

// Doubles as the largest 32-bit int and as the length of a text without a limit of its own, so an
// open text ends in "len...2147483647" and a limited one in, say, "len...1024".
constexpr long long kAny = 2147483647;

// One line per node: "path name kind flags value limits".
class Schema {
 public:
  // The strings built here and in actualLine() are compared character by character, so a change of
  // wording on one side has to be made on the other too.
  void dir(const std::string& path, const std::string& name) { line(path, name, "dir"); }
  // The rows are what dim() reports for this level alone, while column() takes the cell count over
  // all nested levels.
  void table(const std::string& path, const std::string& name, int rows) {
    line(path, name, "table " + std::to_string(rows));
  }
  // Nodes of the bus-object descriptors: only their place is checked here.
  void descriptor(const std::string& path, const std::string&) {
    // The name is dropped on purpose: actualLine() shortens a node with one of kDescriptorNames to
    // the same two words, so a differing wrapper name does not fail the test.
    lines_.insert(path + " descriptor");
  }
  void text(const std::string& path, const std::string& name, const std::string& flags,
            const std::string& value = "", long long maxLen = kAny) {
    line(path, name, "str " + flags + " \"" + value + "\" len..." + std::to_string(maxLen));
  }
  void blob(const std::string& path, const std::string& name, long long maxBytes) {
    line(path, name, "blob - \"\" bytes..." + std::to_string(maxBytes));
  }
  void number(const std::string& path, const std::string& name, const std::string& flags, int value,
              int size, long long min, long long max) {
    line(path, name,
         "int " + flags + " " + std::to_string(value) + " size " + std::to_string(size) + " " +
             std::to_string(min) + ".." + std::to_string(max));
  }
  void column(const std::string& path, const std::string& name, long long min, long long max,
              int rows) {
    line(path, name,
         "column " + std::to_string(rows) + " " + std::to_string(min) + ".." + std::to_string(max));
  }
  // A value nobody can read before its first refresh.
  void unread(const std::string& path, const std::string& name, const std::string& flags) {
    // Stands for a get() that does not return QV_OK, which is not the same as a readable empty
    // text, shown as a pair of quotes.
    line(path, name, "str " + flags + " <unavailable>");
  }
  const std::set<std::string>& lines() const { return lines_; }

 private:
  void line(const std::string& path, const std::string& name, const std::string& rest) {
    lines_.insert(path + " " + name + " " + rest);
  }
  // A sorted set, so neither the order of the calls in expectedSchema() nor the order of the dump
  // matters to the comparison.
  std::set<std::string> lines_;
};

std::string sub(const std::string& path, int level) { return path + "." + std::to_string(level); }

// Adds seven lines, the directory and its six leaves. Favorites rows and zone table rows share
// this layout and differ only in the name of the directory.
void favourite(Schema& s, const std::string& path, const std::string& name) {
  s.dir(path, name);
  s.text(sub(path, 0), "title", "P");
  s.text(sub(path, 1), "url", "P");
  s.number(sub(path, 2), "mimetype", "P", 0, 1, 0, 88);
  s.text(sub(path, 3), "breadCrumb", "P", "", 1024);
  s.number(sub(path, 4), "mode", "P", 0, 1, 0, 14);
  s.text(sub(path, 5), "playId", "P", "", 1024);
}

// Here the paths are absolute and the parent directories need lines of their own; adding a leaf
// does not add its parents.
Schema expectedSchema() {
  Schema s;
  // 0 DeviceInfo
  s.dir("0", "DeviceInfo");
  s.text("0.0", "productName", "RO", "Orvalin-N6");
  s.text("0.1", "version", "RO", "03.02.00");
  s.text("0.2", "buildTime", "RO", "17:55:21");
  s.text("0.3", "buildDate", "RO", "Nov 12 2015");
  s.number("0.6", "productType", "RO", 4, 1, 0, 255);
  s.number("0.7", "productID", "RO", 69, 1, 0, 255);
  s.number("0.10", "hwVersion", "RO", 0, 1, 0, 255);
  s.dir("0.13", "IP");
  s.text("0.13.0", "IPAddress", "RO");
  s.text("0.13.1", "MACAddress", "RO");
  s.text("0.18", "buildNumber", "RO", "unknown");
  // 1 StdInterface
  s.dir("1", "StdInterface");
  s.blob("1.1", "display", 65536);
  // 6 ExtInterface and its descriptor subtree
  s.dir("6", "ExtInterface");
  s.descriptor("6.0", "UInt8Param");
  s.descriptor("6.3", "Directory");
  s.descriptor("6.3.1", "Directory");
  s.descriptor("6.3.1.0", "UInt32Param");
  s.descriptor("6.3.1.1", "UInt32Param");
  s.descriptor("6.3.1.2", "UInt8Param");
  s.descriptor("6.3.1.3", "UInt8Param");
  s.descriptor("6.3.5", "Directory");
  s.descriptor("6.3.5.0", "UInt8Param");
  s.descriptor("6.3.5.1", "Directory");
  // The levels jump from 7 to 15, hence a list rather than a counted loop.
  for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 15}) {
    s.descriptor("6.3.5.1." + std::to_string(n), "Directory");
    s.descriptor("6.3.5.1." + std::to_string(n) + ".0", "UInt32Param");
  }
  s.descriptor("6.3.5.2", "Directory");
  s.descriptor("6.3.5.2.15", "Directory");
  s.descriptor("6.3.5.2.15.0", "UInt32Param");
  s.descriptor("6.3.5.2.15.1", "SetFunct");
  // 6.3.0 metadata
  s.dir("6.3.0", "MetaDataList");
  s.text("6.3.0.1", "channelName", "RO");
  s.text("6.3.0.4", "artistName", "-");
  s.text("6.3.0.6", "albumName", "-");
  s.text("6.3.0.7", "songName", "-");
  // Read-only and persisted together is possible: the flag holds off checked writes, while the
  // probe in persisted() writes unchecked and still finds the store entry.
  s.text("6.3.0.9", "shuffleModeText", "RO P", "OFF");
  s.text("6.3.0.16", "albumCoverURL", "RO");
  s.text("6.3.0.18", "repeatMode", "RO P", "ALL");
  s.text("6.3.0.19", "rating", "RO");
  // 6.3.1.6 session table
  s.dir("6.3.1.6", "MediaMgt");
  s.dir("6.3.1.6.0", "MediaMgt");
  // Level 255 holds the place of an index in the path of a table. Real cells use 0..8 and 0..31
  // there, such as 6.3.1.6.0.8.31.0 for the last screenId, so each column has 9 * 32 = 288 cells.
  s.table("6.3.1.6.0.255", "SessionTableEntry", 9);
  s.table("6.3.1.6.0.255.255", "SessionTableEntry", 32);
  s.column("6.3.1.6.0.255.255.0", "screenId", 0, 255, 288);
  // For this text column the two numbers limit the length, not a value; actualLine() picks them
  // out with a different pattern.
  s.column("6.3.1.6.0.255.255.1", "displayString", 0, kAny, 288);
  s.column("6.3.1.6.0.255.255.4", "index", INT_MIN, INT_MAX, 288);
  // 6.3.6 volume, 6.3.9 provider mode
  s.dir("6.3.6", "Common");
  s.number("6.3.6.5", "volume", "-", 0, 1, 0, 50);
  s.number("6.3.9", "providerMode", "-", 0, 4, 0, kAny);
  // 6.3.7 MediaStreamer
  s.dir("6.3.7", "MediaStreamer");
  s.text("6.3.7.3", "totalPlayTime", "-");
  s.text("6.3.7.4", "currentPlayTime", "-");
  s.text("6.3.7.5", "info", "-");
  s.dir("6.3.7.6", "Favorites");
  s.dir("6.3.7.6.0", "Favorites");
  // 32 rows of seven lines each, 224 lines in all.
  for (int r = 0; r <= 31; ++r) favourite(s, sub("6.3.7.6.0", r), "SystemTableEntry");
  s.dir("6.3.7.6.1", "ZoneTable");
  // 6 zones with 8 rows of 2 entries make 96 favourites. The last leaf of the last one is
  // 6.3.7.6.1.5.7.1.5, a playId.
  for (int z = 0; z <= 5; ++z) {
    s.dir(sub("6.3.7.6.1", z), "ZoneTableEntry");
    for (int row = 0; row <= 7; ++row) {
      s.dir(sub(sub("6.3.7.6.1", z), row), "ZoneTableEntry");
      for (int k = 0; k <= 1; ++k)
        favourite(s, sub(sub(sub("6.3.7.6.1", z), row), k), "ZoneTableEntry");
    }
  }
  s.dir("6.3.7.7", "UI");
  s.dir("6.3.7.8", "CredentialsEntry");
  for (int r = 0; r <= 2; ++r) {
    s.dir(sub("6.3.7.8", r), "CredentialsEntry");
    s.text(sub(sub("6.3.7.8", r), 0), "username", "P");
    s.text(sub(sub("6.3.7.8", r), 1), "password", "P");
  }
  s.dir("6.3.7.9", "Module");
  s.dir("6.3.7.9.0", "IP");
  s.text("6.3.7.9.0.0", "IPAddress", "RO");
  s.text("6.3.7.9.0.1", "MACAddress", "RO");
  s.number("6.3.7.9.0.2", "assignMethod", "-", 0, 1, 0, 1);
  s.text("6.3.7.9.0.3", "adminIPAddress", "-");
  s.text("6.3.7.9.0.4", "adminSubnetMask", "-");
  s.text("6.3.7.9.0.5", "adminDefaultGateway", "-");
  s.text("6.3.7.9.0.6", "adminDNSAddr", "-");
  s.text("6.3.7.9.0.7", "operSubnetMask", "RO");
  s.text("6.3.7.9.0.8", "operDefaultGateway", "RO");
  s.text("6.3.7.9.0.9", "operDNSAddr", "RO");
  s.text("6.3.7.9.1", "deviceName", "-");
  s.text("6.3.7.10", "lastPlayedBreadCrumb", "P");
  s.number("6.3.7.11", "lastProviderMode", "P", 0, 4, 0, kAny);
  s.dir("6.3.7.12", "providerLastPlayed");
  // favourite() does not fit these rows: they have no mode, so playId sits at level 4 instead of
  // 5.
  for (int m = 0; m <= 14; ++m) {
    const std::string row = sub("6.3.7.12", m);
    s.dir(row, "providerLastPlayedEntry");
    s.text(sub(row, 0), "title", "P");
    s.text(sub(row, 1), "url", "P");
    s.number(sub(row, 2), "mimetype", "P", 0, 1, 0, 88);
    s.text(sub(row, 3), "breadCrumb", "P", "", 1024);
    s.text(sub(row, 4), "playId", "P", "", 1024);
  }
  // 6.6 common branch
  s.dir("6.6", "Common");
  s.dir("6.6.1", "DVT");
  s.dir("6.6.1.3", "ACP");
  s.unread("6.6.1.3.0", "id", "RO");
  s.dir("6.6.4", "Test");
  s.dir("6.6.4.0", "HsmTbl");
  s.dir("6.6.5", "Update");
  // This number and the text below it share one name and are told apart by path alone. Neither is
  // probed for persistence.
  s.number("6.6.5.0", "InitiateUpdate", "-", 0, 1, 0, 1);
  s.text("6.6.5.1", "InitiateUpdate", "RO");
  s.dir("6.6.6", "HwIo");
  // Read from the stand-in GPIO lines, all low.
  s.number("6.6.6.0", "idSwitch", "-", 0, 4, 0, kAny);
  s.number("6.6.6.1", "inTrigger", "-", 0, 4, 0, kAny);
  s.dir("6.6.7", "WiFi");
  s.number("6.6.7.0", "Enabled", "-", 0, 1, 0, 1);
  s.number("6.6.7.1", "ProfileCtl", "-", 0, 1, 0, 1);
  // The maximum is independent of the size: size 1 goes with an open upper limit here, but with
  // 255 for productType.
  s.number("6.6.7.2", "CurProfile", "-", 0, 1, 0, kAny);
  s.dir("6.6.7.3", "ProfileTableEntry");
  s.dir("6.6.7.3.0", "ProfileTableEntry");
  s.text("6.6.7.3.0.0", "SSID", "-");
  s.text("6.6.7.3.0.1", "Security", "-");
  s.text("6.6.7.3.0.2", "Encryption", "-");
  s.text("6.6.7.3.0.3", "Password", "-");
  s.dir("6.6.7.4", "SiteSurvey");
  s.text("6.6.7.4.0", "JsonString", "RO");
  s.dir("6.6.7.5", "AccessPoint");
  s.number("6.6.7.5.0", "Enabled", "RO", 0, 1, 0, 1);
  // 9 UITable, 11 System
  s.dir("9", "UITable");
  s.dir("11", "System");
  s.dir("11.7", "Environment");
  s.number("11.7.0", "language", "P", 1, 1, 0, 7);
  return s;
}

// The descriptor subtree's wrappers, whatever name they report.
const std::set<std::string> kDescriptorNames = {"UInt8Param", "UInt32Param", "Directory",
                                                "SetFunct", "NoName"};

// Joins the two captured numbers, so "min:0, max:88" becomes "0..88". Without a match range stays
// as it was, empty for the callers here, and the finished line then differs from the expected one.
bool matchRange(const std::string& printed, const std::regex& pattern, std::string& range) {
  std::smatch match;
  if (!std::regex_search(printed, match, pattern)) return false;
  range = match[1].str() + ".." + match[2].str();
  return true;
}

// Writes a different value and then the initial one back, unchecked: only
// a persisted variable leaves an entry in the store, holding the initial
// value again.
bool persisted(const QVPath& path, QVBase& variable) {
  QVTree& tree = theQVTree;
  if (variable.type() == QVTypeInteger) {
    int value = 0;
    variable.get(value);
    // Zero turns into 1 and anything else into 0, so the first write always differs: 69 is written
    // as 0, then as 69 again.
    tree.set(path, value == 0 ? 1 : 0, false);
    tree.set(path, value, false);
  } else {
    std::string value;
    // The unmasked text is needed because a secret reads as its mask; writing that back would
    // replace the real value.
    variable.getUnmasked(value, 0);
    tree.set(path, value + "x", false);
    tree.set(path, value, false);
  }
  return StreamerTreeFixture::store().getNV(path) != nullptr;
}

// The line of one node as the tree reports it.
std::string actualLine(const QVPath& path) {
  // A reference into the live tree, so the writes of the probe further down change this same
  // variable.
  QVBase& variable = theQVTree.getQV(path);
  std::string line = path.str() + " " + variable.name() + " ";
  // Has to come before the isDir() test, since a descriptor named Directory could otherwise be
  // reported as a plain "dir".
  if (kDescriptorNames.count(variable.name())) return path.str() + " descriptor";
  if (variable.isDir()) {
    if (variable.dim() == 1) return line + "dir";
    return line + "table " + std::to_string(variable.dim());
  }
  std::ostringstream printed;
  // The limits are taken from this printed text, so the patterns below depend on the wording of
  // print().
  variable.print(printed);
  std::string range;
  // Columns return early: their lines carry no flags or value, and the persistence probe is not
  // run on the placeholder path.
  if (variable.isIndexed()) {
    static const std::regex numbers(R"(\((-?\d+)\.\.(-?\d+)\))");
    static const std::regex lengths(R"(Length Range:(\d+)\.\.(\d+))");
    matchRange(printed.str(), variable.type() == QVTypeInteger ? numbers : lengths, range);
    return line + "column " + std::to_string(variable.tblSize()) + " " + range;
  }
  // Read before the persistence probe writes the variable.
  std::string shown;
  switch (variable.type()) {
    case QVTypeInteger: {
      int value = 0;
      variable.get(value);
      static const std::regex limits(R"(min:(-?\d+), max:(-?\d+))");
      matchRange(printed.str(), limits, range);
      // %F keeps the place of the flags, which are known only after the probe has written the
      // variable, while the value must be read before that.
      shown = "int %F " + std::to_string(value) + " size " + std::to_string(variable.size()) + " " +
              range;
      break;
    }
    // The empty quotes are fixed text, the content is not read; for a blob only the flags and the
    // maximum size are compared.
    case QVTypeBlob: shown = "blob %F \"\" bytes..." + std::to_string(variable.maxSize()); break;
    default: {
      std::string value;
      if (variable.get(value) != QV_OK) {
        shown = "str %F <unavailable>";
      } else {
        shown = "str %F \"" + value + "\" len..." + std::to_string(variable.maxSize());
      }
    }
  }
  // The command- and GPIO-backed leaves act on the device when written.
  const bool actsOnWrite = path.str().rfind("6.6.5", 0) == 0 || path.str().rfind("6.6.6", 0) == 0;
  std::string flags = variable.isReadOnly() ? "RO" : "";
  // The order of the && matters: for the leaves under 6.6.5 and 6.6.6 persisted() is not called,
  // so nothing is started or switched. They can therefore not show a P.
  if (!actsOnWrite && persisted(path, variable)) flags += flags.empty() ? "P" : " P";
  if (flags.empty()) flags = "-";
  // Finds the first %F, which directly follows the kind, so the same two characters inside a value
  // stay untouched.
  shown.replace(shown.find("%F"), 2, flags);
  return line + shown;
}

std::set<std::string> actualSchema() {
  std::ostringstream dump;
  // The whole dump is finished as text before actualLine() starts writing to variables, so the
  // probes cannot disturb the walk.
  theQVTree.dump(dump, QVPath(), 0);
  std::set<std::string> lines;
  std::istringstream in(dump.str());
  std::string text;
  while (std::getline(in, text)) {
    // A node line starts with its numeric path; lines that start otherwise, and empty ones, are
    // passed over.
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) continue;
    const std::string path = text.substr(0, text.find(' '));
    // The expected schema has no line for this node of the fixture, so it is left out here.
    if (path == StreamerTreeFixture::kNvWritePath) continue;
    lines.insert(actualLine(QVPath(path)));
  }
  return lines;
}

// Works in one direction only, lines of a that b lacks, so the test calls it both ways. A node
// with one wrong attribute shows up in both results, once in each form.
template <class Set>
std::string difference(const Set& a, const Set& b) {
  std::string out;
  for (const std::string& line : a)
    if (!b.count(line)) out += "  " + line + "\n";
  return out;
}

using StreamerTreeShapeTest = StreamerTreeFixture;

TEST_F(StreamerTreeShapeTest, TheBuiltTreeHasTheShapeOfTheSchema) {
  // The lines must exist before build() reads them. Hardware id 0 takes the four idSwitch lines
  // from 81 on, and 33 feeds inTrigger; all low gives the two zeros of the schema.
  addGpioInputs(81, 4, {0, 0, 0, 0});
  addGpioInputs(33, 1, {0});
  build(0);
  const std::set<std::string> expected = expectedSchema().lines();
  const std::set<std::string> actual = actualSchema();
  // Comparing with an empty string makes a failure print the differing lines themselves instead of
  // two complete sets.
  EXPECT_EQ("", difference(expected, actual)) << "expected but not built";
  EXPECT_EQ("", difference(actual, expected)) << "built but not expected";
}

}  // namespace
