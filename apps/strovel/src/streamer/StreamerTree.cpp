/*
 * Fills the global theQVTree with the fixed set of variables that strovel serves, one small
 * builder per branch. STREAMER_BuildTree starts the top-level builders, and each adds its own
 * branch node before it hands child paths to the builders below it. Variables made here pass
 * through add(), which holds each one against the list of secret leaves, while the descriptor
 * nodes under 6 come from populateQVTree. Two makers must be installed through
 * STREAMER_InstallTreeVariables before the build, because builders call them. addUserTextNode
 * hangs keypad nodes under the UI table branch, so it can only run once that branch exists.
 */
#include "StreamerTree.h"

#include <climits>
#include <utility>

#include "BcQVRemote.h"
#include "BcQVRemoteWiFi.h"
#include "DevicePath.h"
#include "ExtInterfaceObjects.h"
#include "FatalReport.h"
#include "ProductIdentity.h"
#include "QVBlob.h"
#include "QVBranch.h"
#include "QVGpioReg.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVSecretString.h"
#include "QVString.h"
#include "QVStringTblCol.h"
#include "QVSystemCommand.h"
#include "QVTree.h"
#include "QVTreePopulate.h"
#include "QuilNet.h"
#include "SecretLeaves.h"
#include "StreamerUtil.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/StreamerTree.cpp");

namespace schema {
const char* const kUiTablePath = "9";
const char* const kIdSwitchPath = "6.6.6.0";
const char* const kGpioPrefix = "/sys/class/gpio/gpio";
const char* const kUpdateScript = "/opt/halvaine/scripts/getOnlineUpdateScript.sh";
const char* const kUpdateProgressScript = "/opt/halvaine/scripts/onlineUpdateProgress.sh";
const char* const kIfconfig = "/sbin/ifconfig";
}  // namespace schema

namespace {

constexpr int kPlain = 0;
constexpr int kReadOnly = QVLeaf::ReadOnly;
constexpr bool kPersist = true;
constexpr bool kVolatile = false;
constexpr unsigned kAnyLength = 0x7FFFFFFF;
constexpr unsigned kCrumbLength = 1024;
constexpr unsigned kByte = 1;
constexpr unsigned kWord = 4;
constexpr unsigned char kBranchDim = 1;

// Both pointers are null until STREAMER_InstallTreeVariables copies the makers in; the builders
// that call them assert on this first.
StreamerTreeVariables treeVariables{};

// Relative paths of one and two levels below a builder's own path.
QVPath at(const QVPath& base, unsigned char level) { return QVPath(base, level); }
// With base 6.3, first 1 and second 6 this gives 6.3.1.6. It only composes the path and adds no
// node for the level in between.
QVPath at(const QVPath& base, unsigned char first, unsigned char second) {
  return QVPath(QVPath(base, first), second);
}

// Whether a variable shows a value of its as something else: the mask.
bool hidesItsValue(const QVBase& variable) {
  // The variable is asked to show a fixed, non-empty text rather than its own value, so the answer
  // does not depend on what it holds at the moment.
  const std::string probe = "probe";
  return variable.shownValue(probe) != probe;
}

void add(const QVPath& path, QVBase* variable, bool persist = kVolatile) {
  // The device's list of secret leaves is what the bus relays mask by: the
  // schema hides exactly those.
  ASSERT_MSG(SecretLeaves::contains(path.str()) == hidesItsValue(*variable),
             "STREAMER_BuildTree(): " << path.str() << " disagrees with the list of secret leaves");
  // The builders pass a freshly made variable and keep no pointer to it, so from here on it is
  // reached through the tree.
  theQVTree.add(path, variable, persist);
}
void branch(const QVPath& path, const std::string& name) {
  add(path, new QVBranch(name, kBranchDim));
}
QVString* text(const std::string& name, int flags = kPlain, unsigned maxLen = kAnyLength,
               const std::string& value = "") {
  return new QVString(value, name, flags, 0, maxLen);
}
// A text leaf that reads as the mask when the list of secret leaves names it.
QVString* textLeaf(const QVPath& path, const std::string& name) {
  // The class follows the list, so the check in add() agrees for such a leaf whether or not its
  // path is listed.
  if (SecretLeaves::contains(path.str()))
    return new QVSecretString("", name, kPlain, 0, kAnyLength);
  return text(name);
}
// The argument order differs from the QVInteger constructor: flags come last here so that they can
// default, but third there. Size, min and max are plain numbers, so a swap would compile
// unnoticed.
QVInteger* integer(const std::string& name, int value, unsigned size, int min, int max,
                   int flags = kPlain) {
  return new QVInteger(value, name, flags, size, min, max);
}

// A board path as one shell word: quoted only where the device root makes
// it hold characters the shell would act on.
std::string shellWord(const std::string& path) {
  // An empty path has no character outside the set either, so it comes back empty and without
  // quotes.
  if (path.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-") ==
      std::string::npos)
    return path;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote in the path closes the string, adds
  // an escaped quote and opens it again: /tmp/a'b becomes '/tmp/a'\''b'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
// The quoting comes after devicePath so that it covers the device root too. Only the program path
// is quoted; callers append arguments and pipes behind it, where the shell must still act on them.
std::string boardCommand(const char* program) { return shellWord(devicePath(program)); }

// The persisted leaves a favourite and a last-played record begin with.
void addStreamLeaves(const QVPath& path) {
  // Levels 0 to 3 are taken here, so callers go on at 4. What stands there differs: a favourite
  // has its mode at 4 and playId at 5, a last-played record has playId at 4.
  add(at(path, 0), text("title"), kPersist);
  add(at(path, 1), text("url"), kPersist);
  add(at(path, 2), integer("mimetype", 0, kByte, 0, 88), kPersist);
  add(at(path, 3), text("breadCrumb", kPlain, kCrumbLength), kPersist);
}

// ---- 0 DeviceInfo ----------------------------------------------------------

// The loop that serves the command-backed texts' children, and the clock
// that dates their runs.
struct CommandRunner {
  // The runner is a local of STREAMER_BuildTree, so variables are given the loop and a copy of the
  // clock, not the runner itself, which is gone once the build returns.
  CSocketManager& loop;
  CommandReading::Clock clock;
};

// A read-only text that holds what the command prints, run as a child of
// the runner's loop. A value that may change is read again once it is a
// second old: a client that polls does not run the command at every poll.
QVSystemCommand* commandText(const std::string& command, const char* name,
                             const CommandRunner& runner,
                             CommandReading::Refresh refresh = CommandReading::Refresh::kWhenStale,
                             CommandReading::Accepts accepts = CommandReading::anyOutput) {
  CommandReading::Means means;
  // The clock is copied because several variables are made from one runner; the other members of
  // means keep their defaults.
  means.clock = runner.clock;
  return new QVSystemCommand(command, name, kReadOnly, runner.loop, refresh, means,
                             std::move(accepts));
}

void buildDeviceInfo(const QVPath& path, const CommandRunner& commands) {
  branch(path, "DeviceInfo");
  add(at(path, 0), text("productName", kReadOnly, kAnyLength, "Orvalin-N6"));
  add(at(path, 1), text("version", kReadOnly, kAnyLength, "03.02.00"));
  add(at(path, 2), text("buildTime", kReadOnly, kAnyLength, "17:55:21"));
  add(at(path, 3), text("buildDate", kReadOnly, kAnyLength, "Nov 12 2015"));
  add(at(path, 6), integer("productType", 4, kByte, 0, 255, kReadOnly));
  add(at(path, 7), integer("productID", 69, kByte, 0, 255, kReadOnly));
  add(at(path, 10), integer("hwVersion", 0, kByte, 0, 255, kReadOnly));
  QVPath ip = at(path, 13);
  branch(ip, "IP");
  const std::string ifconfig = boardCommand(schema::kIfconfig);
  add(at(ip, 0), commandText(ifconfig + " eth0 | grep 'inet addr' | grep -v '127.0.0.1' | awk "
                                        "'{print $2}' | awk -F':' '{printf \"%s\", $2}'",
                             "IPAddress", commands));
  // The hardware address cannot change while the device runs: its first
  // good read is kept. Early at boot ifconfig knows no eth0 yet and the
  // pipeline prints nothing: only an address is a good read.
  add(at(ip, 1),
      commandText(ifconfig + " eth0 | grep 'HWaddr' | awk '{printf \"%s\", $5}'", "MACAddress",
                  commands, CommandReading::Refresh::kKeepFirstGood, QUILNET_IsMacAddressOutput));
  ASSERT_MSG(treeVariables.buildNumber != nullptr, "Streamer tree variables not installed");
  add(at(path, 18), treeVariables.buildNumber("unknown", "buildNumber", kReadOnly));
}

// ---- 1 StdInterface, 11 System ---------------------------------------------

void buildStdInterface(const QVPath& path) {
  branch(path, "StdInterface");
  add(at(path, 1), new QVBlob("", "display", kPlain, 0, 65536));
}

void buildSystem(const QVPath& path) {
  branch(path, "System");
  QVPath environment = at(path, 7);
  branch(environment, "Environment");
  add(at(environment, 0), integer("language", 1, kByte, 0, 7), kPersist);
}

// ---- 6.3 media branch ------------------------------------------------------

void buildMetaData(const QVPath& path) {
  branch(path, "MetaDataList");
  add(at(path, 4), text("artistName"));
  add(at(path, 6), text("albumName"));
  add(at(path, 7), text("songName"));
  add(at(path, 1), text("channelName", kReadOnly));
  add(at(path, 16), text("albumCoverURL", kReadOnly));
  // The starting text is whatever the conversion gives for mode 1. Being persisted, it yields to a
  // stored value, which is why the NV file must be restored before the build.
  add(at(path, 9), text("shuffleModeText", kReadOnly, kAnyLength, STREAMER_ShuffleModeToText(1)),
      kPersist);
  add(at(path, 18), text("repeatMode", kReadOnly, kAnyLength, STREAMER_RepeatModeToText(1)),
      kPersist);
  add(at(path, 19), text("rating", kReadOnly));
}

constexpr unsigned char kKeypadRows = 9;
constexpr unsigned char kLinesPerKeypad = 32;

void buildSessionTable(const QVPath& path) {
  branch(path, "MediaMgt");
  QVPath table = at(path, 0);
  branch(table, "MediaMgt");
  // The wildcards let one column node serve every line: 9 keypads of 32 lines make 288 lines, yet
  // each column is added once, at 6.3.1.6.0.*.*.n.
  QVPath rows = at(table, PATH_LEVEL_WILDCARD);
  add(rows, new QVTblEntry(kKeypadRows, "SessionTableEntry"));
  QVPath lines = at(rows, PATH_LEVEL_WILDCARD);
  add(lines, new QVTblEntry(kLinesPerKeypad, "SessionTableEntry"));
  add(at(lines, 0), new QVIntegerTblColumnT<unsigned char>(0, "screenId", kPlain, 0, 255));
  add(at(lines, 4), new QVIntegerTblColumnT<int>(0, "index", kPlain, INT_MIN, INT_MAX));
  add(at(lines, 1), new QVStringTblCol("", "displayString", kPlain, 0, kAnyLength));
}

void buildVolume(const QVPath& path) {
  branch(path, "Common");
  add(at(path, 5), integer("volume", 0, kByte, 0, 50));
}

constexpr unsigned char kSystemFavourites = 32;
constexpr unsigned char kZones = 6;
constexpr unsigned char kZoneRows = 8;
constexpr unsigned char kZoneEntries = 2;

// Unlike the session table, each favourite gets real nodes, since its leaves are persisted one by
// one. There are 32 system entries and 6 x 8 x 2 = 96 zone entries, 128 in all, each a branch with
// six leaves. Zone 2, row 3, entry 1 stands at 6.3.7.6.1.2.3.1.
void buildFavourites(const QVPath& path) {
  branch(path, "Favorites");
  QVPath system = at(path, 0);
  branch(system, "Favorites");
  for (unsigned char r = 0; r < kSystemFavourites; ++r)
    STREAMER_BuildFavoriteEntry(at(system, r), "SystemTableEntry");
  QVPath zones = at(path, 1);
  branch(zones, "ZoneTable");
  for (unsigned char z = 0; z < kZones; ++z) {
    QVPath zone = at(zones, z);
    branch(zone, "ZoneTableEntry");
    for (unsigned char s = 0; s < kZoneRows; ++s) {
      QVPath row = at(zone, s);
      branch(row, "ZoneTableEntry");
      // STREAMER_BuildFavoriteEntry adds the entry's own branch, so no branch() call belongs in
      // this loop.
      for (unsigned char k = 0; k < kZoneEntries; ++k)
        STREAMER_BuildFavoriteEntry(at(row, k), "ZoneTableEntry");
    }
  }
}

constexpr unsigned char kCredentialRows = 3;
constexpr unsigned char kAirPlayCredentials = 2;

void buildCredentials(const QVPath& path) {
  branch(path, "CredentialsEntry");
  for (unsigned char r = 0; r < kCredentialRows; ++r) {
    QVPath row = at(path, r);
    branch(row, "CredentialsEntry");
    add(at(row, 0), text("username"), kPersist);
    // Only the password of row 2, at 6.3.7.8.2.1, comes from the installed maker; its user name is
    // an ordinary text like those of the other rows. The maker gets no path, but its variable
    // still has to pass the secret-leaf check in add().
    if (r == kAirPlayCredentials) {
      ASSERT_MSG(treeVariables.airPlayPassword != nullptr, "Streamer tree variables not installed");
      add(at(row, 1), treeVariables.airPlayPassword(), kPersist);
    } else {
      add(at(row, 1), textLeaf(at(row, 1), "password"), kPersist);
    }
  }
}

void buildModuleAddress(const QVPath& path) {
  branch(path, "IP");
  // A remote variable is told its own path and is also added under it. Building both from one leaf
  // keeps the two the same.
  auto remoteText = [&path](unsigned char level, const char* name, int flags) {
    QVPath leaf = at(path, level);
    add(leaf, new BcQVRemoteString(leaf, "", name, flags, 0, kAnyLength));
  };
  remoteText(0, "IPAddress", kReadOnly);
  remoteText(1, "MACAddress", kReadOnly);
  QVPath assignMethod = at(path, 2);
  add(assignMethod, new BcQVRemoteInteger(assignMethod, 0, "assignMethod", kPlain, kByte, 0, 1));
  // The admin values are local texts and are not persisted here, while the oper values at 7 to 9
  // are remote and read-only.
  add(at(path, 3), text("adminIPAddress"));
  add(at(path, 4), text("adminSubnetMask"));
  add(at(path, 5), text("adminDefaultGateway"));
  add(at(path, 6), text("adminDNSAddr"));
  remoteText(7, "operSubnetMask", kReadOnly);
  remoteText(8, "operDefaultGateway", kReadOnly);
  remoteText(9, "operDNSAddr", kReadOnly);
}

void buildModule(const QVPath& path) {
  branch(path, "Module");
  buildModuleAddress(at(path, 0));
  QVPath deviceName = at(path, 1);
  add(deviceName, new BcQVRemoteString(deviceName, "", "deviceName", kPlain, 0, kAnyLength));
}

constexpr unsigned char kProviderModes = 15;

void buildLastPlayed(const QVPath& path) {
  branch(path, "providerLastPlayed");
  // The rows run from 0 to 14, the same range as the mode leaf of a favourite. Row 3 has its
  // playId at 6.3.7.12.3.4.
  for (unsigned char m = 0; m < kProviderModes; ++m) {
    QVPath row = at(path, m);
    branch(row, "providerLastPlayedEntry");
    addStreamLeaves(row);
    add(at(row, 4), text("playId", kPlain, kCrumbLength), kPersist);
  }
}

void buildMediaStreamer(const QVPath& path) {
  branch(path, "MediaStreamer");
  add(at(path, 3), text("totalPlayTime"));
  add(at(path, 4), text("currentPlayTime"));
  add(at(path, 5), text("info"));
  buildFavourites(at(path, 6));
  branch(at(path, 7), "UI");
  buildCredentials(at(path, 8));
  buildModule(at(path, 9));
  add(at(path, 10), text("lastPlayedBreadCrumb"), kPersist);
  add(at(path, 11), integer("lastProviderMode", 0, kWord, 0, INT_MAX), kPersist);
  buildLastPlayed(at(path, 12));
}

// 6.3 and 6.3.1 are descriptor directories: only children are added here.
void buildMedia(const QVPath& path) {
  buildMetaData(at(path, 0));
  buildSessionTable(at(path, 1, 6));
  buildVolume(at(path, 6));
  buildMediaStreamer(at(path, 7));
  add(at(path, 9), integer("providerMode", 0, kWord, 0, INT_MAX));
}

// ---- 6.6 common branch -----------------------------------------------------

void buildAcp(const QVPath& path) {
  branch(path, "DVT");
  QVPath acp = at(path, 3);
  branch(acp, "ACP");
  add(at(acp, 0), new QVAcpIdString("id"));
}

void buildTest(const QVPath& path) {
  branch(path, "Test");
  branch(at(path, 0), "HsmTbl");
}

void buildUpdate(const QVPath& path, const CommandRunner& commands) {
  branch(path, "Update");
  // This variable is made without the loop and the clock, unlike the progress text next to it.
  add(at(path, 0), new QVAsyncSystemCommand(boardCommand(schema::kUpdateScript), "InitiateUpdate"));
  add(at(path, 1),
      commandText(boardCommand(schema::kUpdateProgressScript), "InitiateUpdate", commands));
}

constexpr int kIdSwitchGpios = 4;
constexpr int kTriggerGpio = 33;

// The first GPIO of the hardware id switch per hardware id; -1 for none.
int idSwitchFirstGpio(int hwId) {
  // The hardware id is the index: id 1 gives 85, which buildHwIo passes on with a count of 4.
  static const int kFirstGpio[] = {81, 85, 92};
  // The bound comes from the array itself, so supporting a further id takes only one more entry.
  // With three entries, id 3 and negative ids give -1.
  if (hwId < 0 || hwId >= static_cast<int>(sizeof kFirstGpio / sizeof kFirstGpio[0])) return -1;
  return kFirstGpio[hwId];
}

void buildHwIo(const QVPath& path, int hwId) {
  branch(path, "HwIo");
  int first = idSwitchFirstGpio(hwId);
  if (first < 0) {
    cstreamer << "STREAMER_BuildTree(): no GPIOs for hardware id " << hwId << ", idSwitch left out"
              << std::endl;
  } else {
    add(at(path, 0), new QVGpioReg(schema::kGpioPrefix, first, kIdSwitchGpios, "idSwitch", kPlain));
  }
  add(at(path, 1), new QVGpioReg(schema::kGpioPrefix, kTriggerGpio, 1, "inTrigger", kPlain));
}

void buildWiFi(const QVPath& path) {
  branch(path, "WiFi");
  auto remoteSwitch = [](QVPath leaf, const char* name, int flags) {
    add(leaf, new BcQVRemoteIntegerWiFi(leaf, 0, name, flags, kByte, 0, 1));
  };
  remoteSwitch(at(path, 0), "Enabled", kPlain);
  remoteSwitch(at(path, 1), "ProfileCtl", kPlain);
  add(at(path, 2), integer("CurProfile", 0, kByte, 0, INT_MAX));
  QVPath profiles = at(path, 3);
  branch(profiles, "ProfileTableEntry");
  // The table has this single row, so the pass phrase stands at 6.6.7.3.0.3; textLeaf decides by
  // that path whether it is masked.
  QVPath row = at(profiles, 0);
  branch(row, "ProfileTableEntry");
  add(at(row, 0), text("SSID"));
  add(at(row, 1), text("Security"));
  add(at(row, 2), text("Encryption"));
  add(at(row, 3), textLeaf(at(row, 3), "Password"));
  QVPath survey = at(path, 4);
  branch(survey, "SiteSurvey");
  QVPath json = at(survey, 0);
  add(json, new BcQVRemoteStringWiFi(json, "", "JsonString", kReadOnly, 0, kAnyLength));
  QVPath accessPoint = at(path, 5);
  branch(accessPoint, "AccessPoint");
  remoteSwitch(at(accessPoint, 0), "Enabled", kReadOnly);
}

void buildCommon(const QVPath& path, int hwId, const CommandRunner& commands) {
  branch(path, "Common");
  buildAcp(at(path, 1));
  buildTest(at(path, 4));
  buildUpdate(at(path, 5), commands);
  buildHwIo(at(path, 6), hwId);
  // On a device without Wi-Fi the whole of 6.6.7 is absent, not just empty.
  if (hasWiFi()) buildWiFi(at(path, 7));
}

// ---- 6 ExtInterface, 9 UITable -----------------------------------------------

void buildExtInterface(const QVPath& path, int hwId, const CommandRunner& commands) {
  branch(path, "ExtInterface");
  // The descriptors make 6.3 and 6.3.1, under which the media branch hangs.
  populateQVTree(theQVTree, &EXTINTERFACE_Root, QVPath(path));
  // This must stay after populateQVTree, as buildMedia adds children under 6.3 without making it.
  // The descriptor nodes do not go through add(), so its secret-leaf check does not cover them.
  buildMedia(at(path, 3));
  buildCommon(at(path, 6), hwId, commands);
}

// The branch starts out empty; addUserTextNode fills it keypad by keypad.
void buildUiTable(const QVPath& path) { branch(path, "UITable"); }

constexpr unsigned char kFormEntries = 3;

}  // namespace

void STREAMER_InstallTreeVariables(const StreamerTreeVariables& variables) {
  // Both makers are replaced together, so a caller must set both. A later install changes nothing
  // in a tree that is already built.
  treeVariables = variables;
}

void STREAMER_BuildFavoriteEntry(const QVPath& path, const std::string& name) {
  branch(path, name);
  addStreamLeaves(path);
  add(at(path, 4), integer("mode", 0, kByte, 0, 14), kPersist);
  add(at(path, 5), text("playId", kPlain, kCrumbLength), kPersist);
}

void STREAMER_BuildTree(int hwId, CSocketManager& commands, CommandReading::Clock clock) {
  const CommandRunner runner{commands, std::move(clock)};
  buildDeviceInfo(QVPath("0"), runner);
  buildStdInterface(QVPath("1"));
  buildExtInterface(QVPath("6"), hwId, runner);
  buildUiTable(QVPath(schema::kUiTablePath));
  buildSystem(QVPath("11"));
}

void addUserTextNode(int a, int b, int c) {
  const QVPath table(schema::kUiTablePath);
  ASSERT_MSG(theQVTree.exists(table),
             "addUserTextNode: Please populate the UITblPath branch and try again");
  // All three bytes are checked before the first node is added, so a refused address leaves no
  // half-built levels behind. Zero is accepted. The check also keeps the cast to unsigned char
  // below from changing a value.
  for (int id : {a, b, c}) {
    if (id < 0 || id > PATH_LEVEL_MAX) {
      cstreamer << "addUserTextNode: illegal id:" << a << " " << b << " " << c << std::endl;
      return;
    }
  }
  QVPath keypad = table;
  const int levels[] = {a, b, c};
  for (int level = 0; level < 3; ++level) {
    keypad = at(keypad, static_cast<unsigned char>(levels[level]));
    // Keypads may share leading bytes: after 1, 2, 3 a call for 1, 2, 4 reuses 9.1 and 9.1.2 and
    // adds only 9.1.2.4.
    if (!theQVTree.exists(keypad)) branch(keypad, "UITableEntry" + std::to_string(level + 1));
  }
  QVPath userText = at(keypad, 5);
  // Adding the same keypad twice is a caller's error, not a repeat to be ignored. The form table
  // needs no check of its own, since it is added together with the user text.
  ASSERT_MSG(!theQVTree.exists(userText),
             "addUserTextNode: path " << userText.str() << " already exists");
  add(userText, text("userText"));
  QVPath forms = at(keypad, 7);
  branch(forms, "FormEntryTable");
  for (unsigned char r = 0; r < kFormEntries; ++r) {
    QVPath row = at(forms, r);
    // The [i] is literal text: the three rows share one name and are told apart by path only.
    branch(row, "FormEntryTblEntry[i]");
    add(at(row, 0), text("FormEntry"));
  }
}
