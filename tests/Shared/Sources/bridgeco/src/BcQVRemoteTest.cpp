/*
 * Checks the tree variables that turn subscriptions and writes into requests to the module. The
 * fixture builds the module and Wi-Fi branches in the global tree and installs a table of
 * functions that note each request as text in one shared list. A test subscribes or writes through
 * the tree, then compares that list with what it expects. Since the list and the tree are global,
 * a test clears the list before the step it measures, and the fixture takes the branches and the
 * table away again. The last tests use variables outside the tree to check how a path selects the
 * item, and which paths stop the program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BcNetworkSettings.h"
#include "BcQVRemote.h"
#include "BcQVRemoteWiFi.h"
#include "BcWiFiState.h"
#include "QVBranch.h"
#include "QVObserver.h"
#include "QVSecretString.h"
#include "QVTree.h"

namespace {

// Every request the variables make, as one text each.
std::vector<std::string> requests;

void record(const std::string& text) { requests.push_back(text); }

// The entries are matched by position, so their order must follow the members of
// BcQVRemoteRequests. Two neighbours with the same parameters could be swapped without an error
// from the compiler.
const BcQVRemoteRequests kRecordingRequests = {
    [] { record("refreshDeviceName"); },
    [](int kind) { record("refreshNetworkCfg " + std::to_string(kind)); },
    [](const std::string& name) { record("setDeviceName " + name); },
    [](const BcNetworkSettings& settings) { record("setNetworkCfg " + settings.toString()); },
    [](int item) { record("refreshWiFiCfg " + std::to_string(item)); },
    [](int item, const std::string& value) {
      record("setWiFiCfgString " + std::to_string(item) + " " + value);
    },
    [](int item, int value) {
      record("setWiFiCfgValue " + std::to_string(item) + " " + std::to_string(value));
    },
    [] { record("requestAcpDeviceId"); },
};

// Something to subscribe with. It ignores what it is told, because the tests look at the requests
// and not at the notifications.
class NullObserver : public QVObserver {
 public:
  NullObserver() : QVObserver("test") {}
  void notify(QVBase&) override {}
};

constexpr int kReadOnly = QVLeaf::ReadOnly;
constexpr unsigned kNoLimit = 0x7FFFFFFF;

// The module and Wi-Fi branches as the schema lays them out, in theQVTree,
// where the variables read and write their neighbours.
class BcQVRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    requests.clear();
    // Keeps the table that was installed before, for TearDown to put back.
    previous_ = BCQV_InstallRequests(kRecordingRequests);
    // Parents come before their children, so each branch has its place in the tree when it is
    // added.
    for (const char* branch : {"6", "6.3", "6.3.7", "6.3.7.9", "6.3.7.9.0", "6.6", "6.6.1",
                               "6.6.1.3", "6.6.7", "6.6.7.3", "6.6.7.3.0", "6.6.7.4", "6.6.7.5"})
      theQVTree.add(QVPath(branch), new QVBranch("b", 1), false);
    // The path is given twice: to the tree for the place, and to the variable itself, which works
    // out from it which item to ask for or send.
    add("6.3.7.9.0.0",
        new BcQVRemoteString(QVPath("6.3.7.9.0.0"), "", "IPAddress", kReadOnly, 0, kNoLimit));
    add("6.3.7.9.0.2", new BcQVRemoteInteger(QVPath("6.3.7.9.0.2"), 0, "assignMethod", 0, 1, 0, 1));
    for (const char* admin : {"6.3.7.9.0.3", "6.3.7.9.0.4", "6.3.7.9.0.5", "6.3.7.9.0.6"})
      add(admin, new QVString("", "admin", 0, 0, kNoLimit));
    add("6.3.7.9.1", new BcQVRemoteString(QVPath("6.3.7.9.1"), "", "deviceName", 0, 0, kNoLimit));
    add("6.6.1.3.0", new QVAcpIdString("id"));
    add("6.6.7.0", new BcQVRemoteIntegerWiFi(QVPath("6.6.7.0"), 0, "Enabled", 0, 1, 0, 1));
    add("6.6.7.1", new BcQVRemoteIntegerWiFi(QVPath("6.6.7.1"), 0, "ProfileCtl", 0, 1, 0, 1));
    add("6.6.7.2", new QVInteger(0, "CurProfile", 0, 1, 0, 0x7FFFFFFF));
    for (const char* cell : {"6.6.7.3.0.0", "6.6.7.3.0.1", "6.6.7.3.0.2"})
      add(cell, new QVString("", "cell", 0, 0, kNoLimit));
    add("6.6.7.3.0.3", new QVSecretString("", "Password", 0, 0, kNoLimit));
    add("6.6.7.4.0",
        new BcQVRemoteStringWiFi(QVPath("6.6.7.4.0"), "", "JsonString", kReadOnly, 0, kNoLimit));
    add("6.6.7.5.0",
        new BcQVRemoteIntegerWiFi(QVPath("6.6.7.5.0"), 0, "Enabled", kReadOnly, 1, 0, 1));
    // The test starts with an empty list, whatever building the tree may have asked for.
    requests.clear();
  }
  void TearDown() override {
    // Removing "6" takes the whole subtree out while the recording functions are still installed,
    // so nothing done on the way reaches the earlier table.
    theQVTree.remove(QVPath("6"));
    BCQV_InstallRequests(previous_);
  }
  static void add(const char* path, QVBase* variable) {
    theQVTree.add(QVPath(path), variable, false);
  }
  // Reads past the mask, so a secret would come back in plain text too.
  static std::string text(const char* path) {
    std::string value;
    theQVTree.getUnmasked(QVPath(path), value);
    return value;
  }
  static int integer(const char* path) {
    // Stays -1 if the tree has no value to give, which none of the expected values equals.
    int value = -1;
    theQVTree.get(QVPath(path), value);
    return value;
  }
  BcQVRemoteRequests previous_{};
};

TEST_F(BcQVRemoteTest, SubscribingAsksForTheItemOfThePathUnlessBlocked) {
  struct Case {
    const char* path;
    bool block;
    std::vector<std::string> expected;
  } cases[] = {
      {"6.3.7.9.0.0", false, {"refreshNetworkCfg 3"}},
      {"6.3.7.9.0.0", true, {}},
      {"6.3.7.9.0.2", false, {"refreshNetworkCfg 2"}},
      {"6.3.7.9.1", false, {"refreshDeviceName"}},
      {"6.6.7.0", false, {"refreshWiFiCfg 2"}},
      {"6.6.7.5.0", false, {"refreshWiFiCfg 1"}},
      {"6.6.7.4.0", false, {"refreshWiFiCfg 10"}},
      {"6.6.7.4.0", true, {}},
      {"6.6.7.1", false, {}},
      {"6.6.1.3.0", false, {"requestAcpDeviceId"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    requests.clear();
    NullObserver observer;
    theQVTree.subscribe(QVPath(c.path), observer, c.block);
    EXPECT_EQ(c.expected, requests);
    // The observer lives only for this round, so it has to leave the tree before it goes out of
    // scope.
    theQVTree.unsubscribe(QVPath(c.path), observer);
  }
}

TEST_F(BcQVRemoteTest, ProfileControlFallsBackToZeroWhenSubscribed) {
  unsigned char one[] = {1};
  // Raw bytes store the 1 without sending a profile, so the list stays empty for the check at the
  // end.
  theQVTree.set(QVPath("6.6.7.1"), one, 1, 0);
  ASSERT_EQ(1, integer("6.6.7.1"));
  NullObserver observer;
  // Blocking holds back requests only; the fall back to 0 happens all the same.
  theQVTree.subscribe(QVPath("6.6.7.1"), observer, true);
  EXPECT_EQ(0, integer("6.6.7.1"));
  EXPECT_EQ(QV_OK, theQVTree.getQV(QVPath("6.6.7.1")).checkGet());
  EXPECT_EQ(QV_NOT_AVAILABLE, theQVTree.getQV(QVPath("6.6.7.0")).checkGet());
  EXPECT_TRUE(requests.empty());
  theQVTree.unsubscribe(QVPath("6.6.7.1"), observer);
}

// Typed writes: what the store answers is the answer, and only an accepted
// value goes on to the module.
TEST_F(BcQVRemoteTest, TypedWritesSendOnlyWhatTheVariableAccepted) {
  // The neighbours that the two writes gather their text from: address, netmask, gateway and first
  // DNS server, then the name, security and cipher of profile row 0.
  theQVTree.set(QVPath("6.3.7.9.0.3"), std::string("a"), true);
  theQVTree.set(QVPath("6.3.7.9.0.4"), std::string("m"), true);
  theQVTree.set(QVPath("6.3.7.9.0.5"), std::string("g"), true);
  theQVTree.set(QVPath("6.3.7.9.0.6"), std::string("d"), true);
  theQVTree.set(QVPath("6.6.7.3.0.0"), std::string("s"), true);
  theQVTree.set(QVPath("6.6.7.3.0.1"), std::string("WPA2PSK"), true);
  theQVTree.set(QVPath("6.6.7.3.0.2"), std::string("AES"), true);
  requests.clear();
  // The rows share one tree and run in order, so a row's result depends on those before it: the
  // second write of 1 is unchanged only because the first was accepted. In "false||a|m|g|d|" a
  // method of 1 has turned DHCP off, and the MAC address and second DNS server are empty. Where
  // check is false, the write gets past the read-only flag but sends nothing, so a value that came
  // from the module isn't sent back to it.
  struct Case {
    const char* path;
    bool isText;
    int number;
    const char* text;
    bool check;
    int result;
    std::vector<std::string> expected;
  } cases[] = {
      {"6.3.7.9.0.2", false, 1, "", true, QV_CHANGED, {"setNetworkCfg false||a|m|g|d|"}},
      // Already 1: still applied, so new admin addresses can be sent.
      {"6.3.7.9.0.2", false, 1, "", true, QV_UNCHANGED, {"setNetworkCfg false||a|m|g|d|"}},
      {"6.3.7.9.0.2", false, 0, "", true, QV_CHANGED, {"setNetworkCfg true||a|m|g|d|"}},
      {"6.3.7.9.0.2", false, 2, "", true, QV_REJECTED, {}},
      {"6.3.7.9.0.0", true, 0, "1.2.3.4", true, QV_REJECTED, {}},
      {"6.3.7.9.0.0", true, 0, "1.2.3.4", false, QV_CHANGED, {}},
      {"6.3.7.9.1", true, 0, "den", true, QV_CHANGED, {"setDeviceName den"}},
      {"6.6.7.0", false, 1, "", true, QV_CHANGED, {"setWiFiCfgValue 2 1"}},
      {"6.6.7.0", false, 5, "", true, QV_REJECTED, {}},
      {"6.6.7.1", false, 1, "", true, QV_CHANGED, {"setWiFiCfgString 3 s|WPA2PSK|AES|"}},
      {"6.6.7.1", false, 0, "", true, QV_CHANGED, {}},
      {"6.6.7.5.0", false, 1, "", true, QV_REJECTED, {}},
      {"6.6.7.5.0", false, 1, "", false, QV_CHANGED, {}},
      {"6.6.7.4.0", true, 0, "{}", true, QV_REJECTED, {}},
      {"6.6.7.4.0", true, 0, "{}", false, QV_CHANGED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.isText ? c.text : std::to_string(c.number)));
    requests.clear();
    QVPath path(c.path);
    // Picks the overload for text or for a number, since the two kinds of write take different
    // ways through the variable.
    int result = c.isText ? theQVTree.set(path, std::string(c.text), c.check)
                          : theQVTree.set(path, c.number, c.check);
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.expected, requests);
  }
  // The last accepted method was 0, so the refused 2 has left no trace.
  EXPECT_EQ(0, integer("6.3.7.9.0.2"));
  EXPECT_EQ("1.2.3.4", text("6.3.7.9.0.0"));
}

// The tree refuses a write of the wrong kind itself; the variables refuse it
// too when reached directly.
TEST_F(BcQVRemoteTest, AWriteOfTheOtherKindIsRefused) {
  // These two are not in the tree, so the writes reach them without the tree's own check of the
  // kind.
  BcQVRemoteInteger assignMethod(QVPath("6.3.7.9.0.2"), 0, "assignMethod", 0, 1, 0, 1);
  BcQVRemoteString deviceName(QVPath("6.3.7.9.1"), "n", "deviceName", 0, 0, 10);
  EXPECT_EQ(QV_REJECTED, assignMethod.set(std::string("1"), false));
  EXPECT_EQ(QV_REJECTED, deviceName.set(1, false));
  int value = -1;
  assignMethod.get(value);
  EXPECT_EQ(0, value);
  EXPECT_TRUE(requests.empty());
}

// The same value written as a number with check set would send a request, as the table of typed
// writes shows; as bytes it only changes what is stored.
TEST_F(BcQVRemoteTest, AWriteOfRawBytesStoresAndSendsNothing) {
  unsigned char one[] = {1};
  EXPECT_EQ(QV_CHANGED, theQVTree.set(QVPath("6.3.7.9.0.2"), one, 1, 0));
  EXPECT_EQ(QV_CHANGED, theQVTree.set(QVPath("6.6.7.0"), one, 1, 0));
  EXPECT_EQ(1, integer("6.3.7.9.0.2"));
  EXPECT_EQ(1, integer("6.6.7.0"));
  EXPECT_TRUE(requests.empty());
}

// Fields holding the separator or the escape read back whole at the other
// end, and the pass phrase goes out unmasked although readers see the mask.
TEST_F(BcQVRemoteTest, TextFormsCarryFieldsThatHoldTheSeparator) {
  theQVTree.set(QVPath("6.3.7.9.0.3"), std::string("10.0.0.2|x"), true);
  // Ends in a backslash, so the escape stands right before the separator in the text that is sent.
  theQVTree.set(QVPath("6.3.7.9.0.4"), std::string("255.0.0.0\\"), true);
  theQVTree.set(QVPath("6.3.7.9.0.2"), 1, true);
  // Stops the test here if nothing was sent, because the next lines read the first entry.
  ASSERT_EQ(1u, requests.size());
  BcNetworkSettings sent;
  // Cuts off the name of the request and reads the rest with the same class that wrote it.
  sent.fromString(requests[0].substr(std::string("setNetworkCfg ").size()));
  EXPECT_FALSE(sent.dhcp());
  EXPECT_EQ("10.0.0.2|x", sent.ip());
  EXPECT_EQ("255.0.0.0\\", sent.netmask());
  EXPECT_EQ("", sent.dns2());

  requests.clear();
  theQVTree.set(QVPath("6.6.7.3.0.0"), std::string("my|net"), true);
  theQVTree.set(QVPath("6.6.7.3.0.3"), std::string("pa|ss\\"), true);
  std::string shown;
  theQVTree.get(QVPath("6.6.7.3.0.3"), shown);
  // An ordinary read gets the mask, yet the profile sent below holds the real pass phrase.
  EXPECT_EQ(QVSecretString::kMask, shown);
  theQVTree.set(QVPath("6.6.7.1"), 1, true);
  ASSERT_EQ(1u, requests.size());
  BcWiFiState profile;
  profile.fromString(requests[0].substr(std::string("setWiFiCfgString 3 ").size()));
  EXPECT_EQ("my|net", profile.ssid());
  EXPECT_EQ("pa|ss\\", profile.passPhrase());
}

// The fixture has only row 0. The rows tried are the next one, one too large for a single byte,
// and a negative one.
TEST_F(BcQVRemoteTest, AProfileRowTheTableDoesNotHaveSendsNothing) {
  for (int row : {1, 300, -1}) {
    requests.clear();
    // Written without the check, since -1 lies below the variable's range and would otherwise be
    // refused.
    theQVTree.set(QVPath("6.6.7.2"), row, false);
    theQVTree.set(QVPath("6.6.7.1"), 1, true);
    EXPECT_TRUE(requests.empty()) << row;
    // Back to 0, so that the 1 of the next round is a change again.
    theQVTree.set(QVPath("6.6.7.1"), 0, true);
  }
}

TEST_F(BcQVRemoteTest, DeviceIdHoldsAValueFromAnAnswerUntilTheNextSubscription) {
  QVPath id(bcqv::kAcpDeviceIdPath);
  std::string value;
  EXPECT_EQ(QV_NOT_AVAILABLE, theQVTree.get(id, value));
  // An unchecked write stands for the module's answer; with the check on, the same variable
  // refuses, as a client's write does further down.
  EXPECT_EQ(QV_CHANGED, theQVTree.set(id, std::string("04030201"), false));
  EXPECT_EQ(QV_OK, theQVTree.get(id, value));
  EXPECT_EQ("04030201", value);
  // A repeated id is a change again, so subscribers hear the answer.
  EXPECT_EQ(QV_CHANGED, theQVTree.set(id, std::string("04030201"), false));
  // A client's write is refused and keeps the id.
  EXPECT_EQ(QV_REJECTED, theQVTree.set(id, std::string("x"), true));
  EXPECT_EQ(QV_OK, theQVTree.get(id, value));
  EXPECT_EQ("04030201", value);

  NullObserver observer;
  // Blocking does not hold this request back, unlike those of the other variables: a new
  // subscription drops the old id and asks for a fresh one.
  theQVTree.subscribe(id, observer, true);
  EXPECT_EQ(QV_NOT_AVAILABLE, theQVTree.get(id, value));
  EXPECT_EQ(std::vector<std::string>{"requestAcpDeviceId"}, requests);
  theQVTree.unsubscribe(id, observer);
}

// In the profile table the last part of the path selects the item, 0 to 3 for name, security,
// cipher and pass phrase. The row doesn't matter, and may even be the letter i.
TEST(BcQVRemoteWiFiItems, TheItemComesFromThePath) {
  struct Case {
    const char* path;
    int item;
  } cases[] = {
      {"6.6.7.3.0.0", BC_WIFI_SSID},       {"6.6.7.3.12.1", BC_WIFI_SECURITY},
      {"6.6.7.3.i.2", BC_WIFI_WPA_CIPHER}, {"6.6.7.3.200.3", BC_WIFI_PASS_PHRASE},
      {"6.6.7.4.0", BC_WIFI_SITE_SURVEY},
  };
  for (const Case& c : cases) {
    BcQVRemoteStringWiFi variable(QVPath(c.path), "", "x", 0, 0, 10);
    EXPECT_EQ(c.item, variable.item()) << c.path;
  }
  BcQVRemoteStringWiFi survey(QVPath("6.6.7.4.0"), "", "x", 0, 0, 10);
  // A variable outside the table answers no even for a path that lies in it.
  EXPECT_FALSE(survey.isProfileTableEntry(QVPath("6.6.7.3.i.0")));
  BcQVRemoteIntegerWiFi enabled(QVPath("6.6.7.0"), 0, "x", 0, 1, 0, 1);
  EXPECT_EQ(BC_WIFI_NETWORK_MODE, enabled.item());
}

TEST(BcQVRemoteDeathTest, PathsOutsideTheSchemaStopTheProgram) {
  EXPECT_DEATH(BcQVRemoteStringWiFi(QVPath("6.6.7.3.0.4"), "", "x", 0, 0, 10),
               "Invalid path: 6.6.7.3.0.4");
  EXPECT_DEATH(BcQVRemoteIntegerWiFi(QVPath("6.6.7.2"), 0, "x", 0, 1, 0, 1),
               "Invalid path: 6.6.7.2");
  EXPECT_DEATH(BcQVRemoteString(QVPath("6.3.7.9.2"), "", "x", 0, 0, 10).rx(),
               "Could not find handler for QV Path 6.3.7.9.2");
}

}  // namespace
