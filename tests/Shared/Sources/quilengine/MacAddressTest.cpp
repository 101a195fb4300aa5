// The hardware-address object: ifconfig's answer turned into a bounded
// "xx:xx:xx:xx:xx:xx" text, zeros for anything else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommandProcesses.h"
#include "DeviceRoot.h"
#include "EngineTestSupport.h"
#include "MessageTestSupport.h"
#include "QuilGet.h"
#include "QuilHooks.h"
#include "QuilMessage.h"
#include "QuilNet.h"
#include "QuilObject.h"
#include "SocketManager.h"

namespace {

// The answer wherever no usable address is at hand: refused output, a failed or unfinished run, or
// no installed address. It has 17 characters, so checks of the whole 18-byte window append the
// '\0' themselves.
const std::string kZeros = "00:00:00:00:00:00";

// Formats into a buffer four bytes larger than the text and filled with 'Z'. A terminator that was
// never written and a write past the text both show up as a wrong byte.
std::string format(const char* output, bool ok = true) {
  char text[QUIL_MAC_TEXT_SIZE + 4];
  std::memset(text, 'Z', sizeof text);
  QUILNET_FormatMacAddress(output, ok, text);
  EXPECT_EQ(text[QUIL_MAC_TEXT_SIZE - 1], '\0');
  EXPECT_EQ(text[QUIL_MAC_TEXT_SIZE], 'Z') << "wrote past the 18-byte text";
  return text;
}

// Dashes become colons and letter case is kept. Only the first line counts, so "\r\nmore" does no
// harm after a good address.
TEST(MacAddressFormat, OnlySixHexPairsCount) {
  EXPECT_EQ(format("00-11-22-33-44-55\n"), "00:11:22:33:44:55");
  EXPECT_EQ(format("00:1a:2B:33:44:55\r\nmore"), "00:1a:2B:33:44:55");
  EXPECT_EQ(format("00:11:22:33:44:55"), "00:11:22:33:44:55");
  // Each entry breaks one rule: no text, an empty first line, a last pair one digit short or long,
  // a seventh pair, a digit that is not hex, a wrong separator, and blanks around the address.
  // "001:12:23:34:45:5" has the right 17 characters but its colons are shifted, so checking the
  // length alone would let it through.
  const char* refused[] = {"",
                           "\n00:11:22:33:44:55",
                           "00:11:22:33:44:5",
                           "00:11:22:33:44:555",
                           "00:11:22:33:44:55:66",
                           "0G:11:22:33:44:55",
                           "00:11:22;33:44:55",
                           "001:12:23:34:45:5",
                           " 00:11:22:33:44:55",
                           "00:11:22:33:44:55 "};
  for (const char* output : refused) EXPECT_EQ(format(output), kZeros) << output;
  // A well-formed address still gives zeros when the command is reported as failed.
  EXPECT_EQ(format("00:11:22:33:44:55", false), kZeros);
  EXPECT_EQ(format(nullptr), kZeros);
  // All of these are valid hex digits, so only the length and the absent separators refuse them;
  // none may spill past the text.
  std::string huge(100000, 'A');
  EXPECT_EQ(format(huge.c_str()), kZeros);
}

// The hardware-address object with its value in buffer.
QuilSetFunct bufferedObject(uint8_t* buffer, uint8_t flags, QuilSetFn set) {
  // The object holds the caller's pointer, so buffer must live as long as the object does. Tests
  // that only read pass a null set.
  const QuilObject header = {QUILTYPE_SetFunct, flags, 3};
  return {header, 0, QUIL_MAC_TEXT_SIZE, buffer, nullptr, set, QUILNET_GetMacAddress, nullptr};
}

// A device tree with a stand-in ifconfig under DEVICE_ROOT, and an installed
// hardware address whose runs a loop of the test's serves, on a clock the
// test steps.
class MacAddressObject : public ::testing::Test {
 protected:
  // The directory exists and DEVICE_ROOT names it before the address is installed. No ifconfig is
  // there yet; each test writes its own. mkdtemp fills in the pattern in place, so the pattern has
  // to be a writable array.
  void SetUp() override {
    resetEngine();
    char pattern[] = "/tmp/quilengine-mac-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(mkdir((root_ + "/sbin").c_str(), 0755), 0);
    setenv("DEVICE_ROOT", root_.c_str(), 1);
    install();
  }

  void install() {
    // The old address goes first: assigning the new one directly would build it on loop_ while the
    // old one still existed. The clock reads now_ at each call, so a test moves time by assigning
    // now_.
    address_.reset();
    address_ = std::make_unique<QuilHardwareAddress>(loop_, [this] { return now_; });
    QUILNET_InstallHardwareAddress(address_.get());
  }

  // Reads, and serves the loop until ifconfig has run.
  void settle() {
    address_->read();
    // The guard runs on the real clock, so stepping now_ neither shortens nor stretches it. If the
    // read starts no run, because of the pause or a kept address, the loop is skipped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (address_->running() && std::chrono::steady_clock::now() < deadline) {
      loop_.Wait(50);
      loop_.Dispatch();
    }
    ASSERT_FALSE(address_->running()) << "ifconfig did not end";
  }

  void TearDown() override {
    // The address is destroyed while its loop and directory still exist. The files go before the
    // directories, since rmdir removes only empty ones; a missing "runs" file is no error here.
    address_.reset();
    unsetenv("DEVICE_ROOT");
    std::remove((root_ + "/sbin/ifconfig").c_str());
    std::remove((root_ + "/runs").c_str());
    rmdir((root_ + "/sbin").c_str());
    rmdir(root_.c_str());
  }

  void ifconfigPrints(const std::string& script) {
    std::string path = root_ + "/sbin/ifconfig";
    // Each run appends one line to "runs" before the script's own commands, so failing scripts are
    // counted too. Writing a new script replaces the old one but keeps the count. The temporary
    // stream closes at the end of this statement, so the script is complete before chmod makes it
    // executable.
    std::ofstream(path) << "#!/bin/sh\necho >> '" << root_ << "/runs'\n" << script << "\n";
    chmod(path.c_str(), 0755);
  }

  // How many times ifconfig ran.
  int runs() {
    // If ifconfig never ran, the file does not exist, no line is read and the count is 0.
    std::ifstream file(root_ + "/runs");
    std::string line;
    int count = 0;
    while (std::getline(file, line)) ++count;
    return count;
  }

  // Reads the object's window [offset, offset + length).
  std::string read(QuilSetFunct& object, uint16_t offset, uint16_t length) {
    QuilHandler cursor{};
    EXPECT_EQ(QUILOBJ_OpenObject(&cursor, &object), 0);
    cursor.DataOffset = offset;
    cursor.length = length;
    // Two spare bytes reveal a read past the window. The result is cut by length and not at a NUL,
    // so the terminator stays in the returned text and takes part in the comparisons.
    std::string out(length + 2, 'Z');
    EXPECT_EQ(QUILOBJ_Get(&cursor, reinterpret_cast<uint8_t*>(&out[0])), 0);
    EXPECT_EQ(out.substr(length), "ZZ") << "read past the window";
    return out.substr(0, length);
  }

  std::string root_;
  // Declared before address_, which is built on it, and so destroyed after it.
  CSocketManager loop_;
  long long now_ = 1000;
  std::unique_ptr<QuilHardwareAddress> address_;
};

TEST_F(MacAddressObject, ReadsEth0HardwareAddress) {
  ifconfigPrints(
      "echo 'eth0      Link encap:Ethernet  HWaddr 00-1A-2b-3C-4d-5E  '\n"
      "echo '          inet addr:192.168.1.2  Bcast:192.168.1.255'");
  uint8_t buffer[QUIL_MAC_TEXT_SIZE];
  QuilSetFunct withBuffer = {{QUILTYPE_SetFunct, 0x28, 3}, 0, QUIL_MAC_TEXT_SIZE, buffer,
                             nullptr, nullptr, QUILNET_GetMacAddress, nullptr};
  // The read starts ifconfig and answers what is at hand until it has run.
  EXPECT_EQ(read(withBuffer, 0, QUIL_MAC_TEXT_SIZE), kZeros + '\0');
  settle();
  EXPECT_EQ(read(withBuffer, 0, QUIL_MAC_TEXT_SIZE), std::string("00:1A:2b:3C:4d:5E") + '\0');

  // Without a buffer the text goes straight into the requested window.
  QuilSetFunct direct = {{QUILTYPE_SetFunct, 0x28, 3}, 0, QUIL_MAC_TEXT_SIZE, nullptr,
                         nullptr, nullptr, QUILNET_GetMacAddress, nullptr};
  // Offset 3 skips "00:", and the next six characters are "1A:2b:". Offset 17, read below, is the
  // terminator.
  EXPECT_EQ(read(direct, 3, 6), "1A:2b:");
  EXPECT_EQ(read(direct, 17, 1), std::string(1, '\0'));
}

TEST_F(MacAddressObject, AnythingElseReadsAsZeros) {
  // A failing run without output, an address of eight pairs, 5000 letters where the address
  // belongs, and an error line without any address.
  const char* scripts[] = {
      "exit 1",
      "echo 'eth0      Link encap:Ethernet  HWaddr 00:11:22:33:44:55:66:77'",
      "printf 'eth0 Link encap:Ethernet HWaddr '; head -c 5000 /dev/zero | tr '\\0' A; echo",
      "echo 'eth0: error fetching interface information: Device not found'",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    ifconfigPrints(script);
    // The clock stands still here, so after one script's failure the same address would still be
    // in its retry pause and never run the next script. A new one starts without that pause.
    install();
    settle();
    uint8_t buffer[QUIL_MAC_TEXT_SIZE];
    QuilSetFunct object = {{QUILTYPE_SetFunct, 0x28, 3}, 0, QUIL_MAC_TEXT_SIZE, buffer,
                           nullptr, nullptr, QUILNET_GetMacAddress, nullptr};
    EXPECT_EQ(read(object, 0, QUIL_MAC_TEXT_SIZE), kZeros + '\0');
  }
}

// Once ifconfig gave the address, reads answer that address without it. A
// failed read answers zeros at once and is tried again only after the retry
// interval.
TEST_F(MacAddressObject, TheFirstAddressIsKeptAndAFailureRetriedAfterAPause) {
  uint8_t buffer[QUIL_MAC_TEXT_SIZE];
  QuilSetFunct object = bufferedObject(buffer, 0x28, nullptr);
  ifconfigPrints("exit 1");
  read(object, 0, QUIL_MAC_TEXT_SIZE);
  // settle reads again while the first run may still be going. That read must not start a second
  // run, as the count of 1 below shows.
  settle();
  // Both the moment of the failure and the last millisecond of the interval lie within the pause,
  // so neither read runs ifconfig.
  for (long long step : {0LL, CommandReading::kRetryIntervalMs - 1}) {
    now_ = 1000 + step;
    EXPECT_EQ(read(object, 0, QUIL_MAC_TEXT_SIZE), kZeros + '\0');
  }
  EXPECT_EQ(runs(), 1);

  ifconfigPrints("echo 'eth0 Link encap:Ethernet HWaddr 00:11:22:33:44:55'");
  // Exactly one interval after the failure is the first moment at which a read runs ifconfig
  // again.
  now_ = 1000 + CommandReading::kRetryIntervalMs;
  read(object, 0, QUIL_MAC_TEXT_SIZE);
  settle();
  EXPECT_EQ(read(object, 0, QUIL_MAC_TEXT_SIZE), std::string("00:11:22:33:44:55") + '\0');
  ifconfigPrints("echo 'eth0 Link encap:Ethernet HWaddr 66:77:88:99:aa:bb'");
  // Steps of a whole interval show that the pause applies to failures only: a kept address does
  // not age. The total stays at two runs, one failed and one good, and the script printing
  // 66:77:... never runs.
  for (int request = 0; request < 3; ++request) {
    now_ += CommandReading::kRetryIntervalMs;
    EXPECT_EQ(read(object, 0, QUIL_MAC_TEXT_SIZE), std::string("00:11:22:33:44:55") + '\0');
  }
  EXPECT_EQ(runs(), 2);
}

// Without an installed hardware address the object reads zeros, and nothing
// runs.
TEST_F(MacAddressObject, WithoutAnInstalledAddressReadsZeros) {
  ifconfigPrints("echo 'eth0 Link encap:Ethernet HWaddr 00:11:22:33:44:55'");
  // A working ifconfig is in place, so the zeros and the count of 0 come from the removed address
  // and not from a failed run.
  QUILNET_InstallHardwareAddress(nullptr);
  uint8_t buffer[QUIL_MAC_TEXT_SIZE];
  QuilSetFunct object = bufferedObject(buffer, 0x28, nullptr);
  EXPECT_EQ(read(object, 0, QUIL_MAC_TEXT_SIZE), kZeros + '\0');
  EXPECT_EQ(runs(), 0);
}

// A write of the address that the host accepts changes it, so the next read
// asks again; a refused one leaves the kept address.
TEST_F(MacAddressObject, AnAcceptedWriteOfTheAddressIsReadAgain) {
  static QuilNetworkHooks accepting = {};
  // The lambda captures nothing, so it can serve as a plain function pointer.
  accepting.setHardwareAddress = [](const uint8_t*) -> uint8_t { return QUIL_OK; };
  const struct {
    const QuilNetworkHooks* hooks;
    uint8_t writeResult;
    const char* readAfterWrite;
  } cases[] = {{&accepting, QUIL_OK, "66:77:88:99:aa:bb"},
               {nullptr, QUIL_FAILED, "00:11:22:33:44:55"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hooks != nullptr ? "accepted" : "refused");
    // Drops the address kept by the case before. Otherwise the first read would answer 66:77:...
    // without running the new script.
    QUILNET_ForgetMacAddress();
    QUILHOOK_SetNetworkHooks(c.hooks);
    uint8_t buffer[QUIL_MAC_TEXT_SIZE];
    QuilSetFunct object = bufferedObject(buffer, QUILOBJ_FLAG_RENDER, QUILHOOK_NetSet4);
    ifconfigPrints("echo 'eth0 Link encap:Ethernet HWaddr 00:11:22:33:44:55'");
    read(object, 0, QUIL_MAC_TEXT_SIZE);
    settle();
    EXPECT_EQ(read(object, 0, QUIL_MAC_TEXT_SIZE), std::string("00:11:22:33:44:55") + '\0');

    // ifconfig now reports the address that the write below carries, as a host that took it would.
    // In the refused case this script must not show: the kept 00:11:... is answered.
    ifconfigPrints("echo 'eth0 Link encap:Ethernet HWaddr 66:77:88:99:aa:bb'");
    QuilHandler cursor{};
    ASSERT_EQ(QUILOBJ_OpenObject(&cursor, &object), 0);
    // The write carries the six address bytes in binary, with zeros up to the object's full size,
    // and not the text that reads give.
    const uint8_t written[QUIL_MAC_TEXT_SIZE] = {0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb};
    cursor.segmentLength = sizeof written;
    EXPECT_EQ(QUILOBJ_Set(&cursor, written), c.writeResult);
    read(object, 0, QUIL_MAC_TEXT_SIZE);
    settle();
    EXPECT_EQ(read(object, 0, QUIL_MAC_TEXT_SIZE), std::string(c.readAfterWrite) + '\0');
  }
  // Puts the host hooks back to none, so that the accepting one does not act in later tests.
  QUILHOOK_SetNetworkHooks(nullptr);
}

TEST_F(MacAddressObject, ReadsOutsideTheTextAreRefused) {
  ifconfigPrints("echo 'eth0 Link encap:Ethernet HWaddr 00:11:22:33:44:55'");
  // The address is already known, so the refusals below can only come from the windows.
  settle();
  QuilSetFunct object = {{QUILTYPE_SetFunct, 0x28, 3}, 0, QUIL_MAC_TEXT_SIZE, nullptr,
                         nullptr, nullptr, QUILNET_GetMacAddress, nullptr};
  QuilHandler cursor{};
  ASSERT_EQ(QUILOBJ_OpenObject(&cursor, &object), 0);
  uint8_t out[QUIL_MAC_TEXT_SIZE + 8];
  // 10 + 9 = 19 passes the 18-byte size by one. The second window starts right at the end, where
  // not even one byte is left.
  cursor.DataOffset = 10;
  cursor.length = 9;
  EXPECT_EQ(QUILOBJ_Get(&cursor, out), 255);
  cursor.DataOffset = QUIL_MAC_TEXT_SIZE;
  cursor.length = 1;
  EXPECT_EQ(QUILOBJ_Get(&cursor, out), 255);
}

// GETs of the hardware-address object from the bus, in a program that has
// the object and answers its GETs as busmerl does.
class HardwareAddressGets : public MessageTest {
 protected:
  void SetUp() override {
    MessageTest::SetUp();
    QUILOBJ_SetRoot(&root_);
    // GETs that ask for a SET as their answer go through QUILNET_RespondGet, which can hold the
    // answer back while the first read runs.
    QUILGET_SetResponder(QUILGET_ANSWER_SET, QUILNET_RespondGet);
  }
  void TearDown() override {
    // Uninstalled before it is destroyed, so the engine is never left with a pointer to a dead
    // object.
    QUILNET_InstallHardwareAddress(nullptr);
    address_.reset();
    MessageTest::TearDown();
  }
  void install(long long timeLimitMs) {
    // Uses the real clock, unlike the stepped one above, because the hanging run has to reach its
    // time limit in real time.
    address_ = std::make_unique<QuilHardwareAddress>(loop_, CommandReading::monotonicMilliseconds,
                                                     timeLimitMs);
    QUILNET_InstallHardwareAddress(address_.get());
  }
  static void get(uint8_t asker) {
    // The asker's number ends both the sender's address and the second path, so each answer can be
    // matched to its GET.
    receive(0, kOwn, {1, 3, asker}, QUILMSG_GET,
            getBody(pathOf({kObjectId}), pathOf({9, asker}), QUILGET_ANSWER_SET, 0));
  }
  // The answers sent so far, each as the askers it went to and its text.
  std::vector<std::pair<uint8_t, std::string>> answers() {
    std::vector<std::pair<uint8_t, std::string>> sent;
    for (const SentFrame& frame : sentOfType(QUILMSG_SET)) {
      const SetFields set = parseSetBody(frame.body);
      sent.emplace_back(frame.target.keypad, std::string(set.data.begin(), set.data.end()));
    }
    return sent;
  }

  static constexpr uint8_t kObjectId = 1;
  uint8_t text_[QUIL_MAC_TEXT_SIZE] = {};
  QuilSetFunct object_ = bufferedObject(text_, 0x28, nullptr);
  // A child's id is its index here, so slot 0 stays empty and id 1 leads to object_. The tree is
  // made of pointers between members, root_ to children_ to object_ to text_, and lives as long as
  // the fixture.
  const QuilObject* children_[kObjectId + 1] = {nullptr, &object_};
  QuilDirectory root_ = {
      {QUILTYPE_Directory, 0x41, 0}, kObjectId, children_, 0, nullptr, nullptr, nullptr};
  DeviceRoot device_;
  CSocketManager loop_;
  std::unique_ptr<QuilHardwareAddress> address_;
};

// An ifconfig that hangs holds the GETs that came for its first read only
// until the run's time limit: then its processes are ended and every GET is
// answered with zeros.
TEST_F(HardwareAddressGets, GetsHeldByAHangingReadAreAnsweredAtItsTimeLimit) {
  constexpr long long kLimitMs = 300;
  const std::string pidFile = device_.path() + "/pids";
  device_.write("/sbin/ifconfig", "#!/bin/sh\n" + hangingCommand(pidFile) + "\n");
  ASSERT_EQ(chmod((device_.path() + "/sbin/ifconfig").c_str(), 0755), 0);
  install(kLimitMs);
  const std::vector<uint8_t> askers = {10, 11, 12};
  // The first GET starts the run; the other two wait for that same run.
  for (uint8_t asker : askers) get(asker);
  // Waits until both processes of the command have noted their ids, so the run is certainly under
  // way. loop_ has not been served yet, so no answer may have gone out.
  const std::vector<pid_t> pids = notedPids(pidFile, 2, std::chrono::seconds(10));
  EXPECT_TRUE(answers().empty()) << "answered before ifconfig ended";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (address_->running() && std::chrono::steady_clock::now() < deadline) {
    loop_.Wait(50);
    loop_.Dispatch();
  }
  ASSERT_FALSE(address_->running()) << "the run was not ended";
  const std::string zeros = kZeros + '\0';
  std::vector<std::pair<uint8_t, std::string>> expected;
  for (uint8_t asker : askers) expected.emplace_back(asker, zeros);
  // Each asker gets exactly one answer, in the order in which the GETs came.
  EXPECT_EQ(answers(), expected);
  ASSERT_EQ(pids.size(), 2u);
  // Both noted processes must be gone, not only the one that was started directly.
  EXPECT_TRUE(processesEnd(pids, std::chrono::seconds(3)));
}

}  // namespace
