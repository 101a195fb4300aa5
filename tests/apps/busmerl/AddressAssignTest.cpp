/*
 * Runs the address assignment code against a fake driver and checks the telegram written, the
 * waits, the status read and the event reported. SetUp installs a table of fake functions, which
 * act on the FakeAddrel that gFake points to; a test changes its fields before the pass and reads
 * the recorded calls afterwards. The device, event sender, controller id and busy mark live
 * outside the fixture object, so SetUp sets them again for each test.
 */
#include "AddressAssign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControllerEvent.h"
#include "SentEvents.h"

namespace {

// The driver as the transfer sees it: a telegram request is written, the
// driver is polled for idle, then its status is read.
struct FakeAddrel {
  bool failOpen = false;
  long writeResult = 4;       // -1 when the driver refuses (busy)
  int pollResults[2] = {0, 1};  // first wait times out, second finds it idle
  uint8_t status[2] = {0, 6};   // {state, byte index}
  long readResult = 2;
  bool reenterOnWrite = false;

  std::vector<std::vector<uint8_t>> writes;
  std::vector<int> pollTimes;
  int opens = 0, closes = 0, reads = 0;
};
// The device table holds plain functions that get no context argument, so they reach the current
// test's fake through this pointer.
FakeAddrel* gFake;

int fakeOpen(const char*) {
  if (gFake->failOpen) {
    errno = ENOMEM;
    return -1;
  }
  ++gFake->opens;
  return 42;
}
long fakeWrite(int, const void* data, unsigned long length) {
  auto bytes = static_cast<const uint8_t*>(data);
  gFake->writes.emplace_back(bytes, bytes + length);
  // A request that arrives while the pass runs (the engine polls the ports
  // while it sends) must not start a second telegram.
  if (gFake->reenterOnWrite) CONTROLLER_AddressAssignPass();
  return gFake->writeResult;
}
int fakePoll(int, int milliseconds) {
  int index = static_cast<int>(gFake->pollTimes.size());
  gFake->pollTimes.push_back(milliseconds);
  // The first wait gets entry 0 and each later one entry 1, so further polls cannot run past the
  // array.
  return gFake->pollResults[index < 2 ? index : 1];
}
long fakeRead(int, void* buffer, unsigned long length) {
  ++gFake->reads;
  memcpy(buffer, gFake->status, length < 2 ? length : 2);
  // The count returned is independent of the bytes copied: in the short read case the buffer still
  // holds a good status, so only the count can show the failure.
  return gFake->readResult;
}
void fakeClose(int) { ++gFake->closes; }
const AddressAssignDevice kFakeDevice = {fakeOpen, fakeWrite, fakePoll, fakeRead, fakeClose};

class AddressAssign : public ::testing::Test {
 protected:
  void SetUp() override {
    gFake = &fake_;
    gEvents.clear();
    ADDRESSASSIGN_SetDevice(&kFakeDevice);
    CONTROLLER_SetEventSender(recordEvent);
    CONTROLLER_SetControllerId(3);
    CONTROLLER_ClearAddressAssignBusy();
  }
  void TearDown() override {
    ADDRESSASSIGN_SetDevice(nullptr);
    CONTROLLER_SetEventSender(nullptr);
    CONTROLLER_SetControllerId(0);
  }
  // Runs a pass and returns what it logged on the error stream.
  std::string pass() {
    testing::internal::CaptureStderr();
    // The pass is expected to return 0 even when the transfer fails, so failures show only in the
    // log and the missing event.
    EXPECT_EQ(0, CONTROLLER_AddressAssignPass());
    return testing::internal::GetCapturedStderr();
  }
  FakeAddrel fake_;
};

TEST_F(AddressAssign, CompletedTelegramReportsEvent339) {
  EXPECT_EQ("", pass());
  ASSERT_EQ(1u, fake_.writes.size());
  EXPECT_EQ((std::vector<uint8_t>{91, 3, 0, 35}), fake_.writes[0]);
  EXPECT_EQ((std::vector<int>{250, 100}), fake_.pollTimes);
  EXPECT_EQ(1, fake_.reads);
  EXPECT_EQ(1, fake_.closes);
  EXPECT_EQ((std::vector<SentEvent>{{339, 0, 0}}), gEvents);
}

TEST_F(AddressAssign, IdleAtTheFirstWaitNeedsNoSecond) {
  fake_.pollResults[0] = 1;
  pass();
  EXPECT_EQ((std::vector<int>{250}), fake_.pollTimes);
  EXPECT_EQ(1u, gEvents.size());
}

TEST_F(AddressAssign, FailuresAreLoggedAndReportNoCompletion) {
  struct Case {
    const char* name;
    void (*arrange)(FakeAddrel&);
    const char* logged;
  } cases[] = {
      {"open fails", [](FakeAddrel& f) { f.failOpen = true; }, "ADDRESSASSIGN: cannot open "},
      {"driver busy", [](FakeAddrel& f) { f.writeResult = -1; }, "transfer of 3 on port 0 failed"},
      {"short write", [](FakeAddrel& f) { f.writeResult = 3; }, "transfer of 3 on port 0 failed"},
      {"never idle", [](FakeAddrel& f) { f.pollResults[1] = 0; }, "transfer of 3 on port 0 failed"},
      {"poll error", [](FakeAddrel& f) { f.pollResults[0] = -1; }, "transfer of 3 on port 0 failed"},
      {"non-zero state", [](FakeAddrel& f) { f.status[0] = 2; }, "transfer of 3 on port 0 failed"},
      {"short read", [](FakeAddrel& f) { f.readResult = 1; }, "transfer of 3 on port 0 failed"},
  };
  for (const Case& c : cases) {
    // Assigning in place resets the counts and results but keeps the object's address, so gFake
    // stays valid.
    fake_ = FakeAddrel();
    c.arrange(fake_);
    gEvents.clear();
    std::string log = pass();
    EXPECT_NE(std::string::npos, log.find(c.logged)) << c.name << ": " << log;
    EXPECT_TRUE(gEvents.empty()) << c.name;
    // When open fails both counts stay 0; in the other cases the handle opened must be closed
    // despite the failure.
    EXPECT_EQ(fake_.opens, fake_.closes) << c.name;
  }
  fake_ = FakeAddrel();
  fake_.pollResults[1] = 0;
  pass();
  EXPECT_EQ(0, fake_.reads) << "no status read while the telegram still runs";
}

TEST_F(AddressAssign, RequestWhilePassRunsStartsNoSecondTelegram) {
  // Each fake write now calls the pass again, so without the busy mark the calls would nest
  // without end.
  fake_.reenterOnWrite = true;
  pass();
  EXPECT_EQ(1u, fake_.writes.size());
  EXPECT_EQ(1u, gEvents.size());
  fake_.reenterOnWrite = false;
  pass();
  EXPECT_EQ(2u, fake_.writes.size()) << "the mark is cleared after the pass";
}

TEST_F(AddressAssign, PortAssignmentNeedsAStatusLine) {
  EXPECT_EQ(0, CONTROLLER_AssignPortAddress(0));
  ASSERT_EQ(1u, fake_.writes.size());
  EXPECT_EQ((std::vector<uint8_t>{91, 3, 0, 35}), fake_.writes[0]);
  EXPECT_TRUE(gEvents.empty()) << "only the pass reports completion";
  testing::internal::CaptureStderr();
  EXPECT_EQ(255, CONTROLLER_AssignPortAddress(2));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("port 2 has no status line"));
  // Still the one write from port 0: port 2 is refused before anything reaches the driver.
  EXPECT_EQ(1u, fake_.writes.size());
}

}  // namespace
