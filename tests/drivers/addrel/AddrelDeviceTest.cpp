// The module's file operations, driven as the kernel would, on the stand-in's
// virtual clock and GPIO recorder.
extern "C" {
#include "addrel_telegram.h"
}
#include "kernel_standin.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long long kMs = 1000000;
constexpr long long kUs = 1000;

// One level the line was driven to, in microseconds after the write.
struct Drive {
  long long us;
  int level;
  bool operator==(const Drive& o) const { return us == o.us && level == o.level; }
};
std::ostream& operator<<(std::ostream& os, const Drive& d) { return os << "{" << d.us << " us, " << d.level << "}"; }

// The line as the timing table says it goes after a write {gpio, b1, b2, gap}.
std::vector<Drive> expectedLine(int b1, int b2, int gapByte) {
  // The gap byte counts in units of 10 us, so 35 means 350 us.
  const long long g = gapByte * 10;
  // Each data byte goes out between two equal marker bytes, b1 between 0xA5 and b2 between 0x5A.
  const int telegram[6] = {0xA5, b1, 0xA5, 0x5A, b2, 0x5A};
  // The write itself drives the line high at 0; it falls at 25 ms and stays low for 4 ms until the
  // first bit.
  std::vector<Drive> line{{0, 1}, {25000, 0}};
  for (int k = 0; k < 6; ++k) {
    // A byte is 8 bits of 4 ms, 32 ms in all, and a gap follows it: with g = 350, byte 1 starts at
    // 61350 us.
    const long long byteStart = 29000 + k * (32000 + g);
    // The highest bit goes first: 0xA5 drives 1, 0, 1, 0, 0, 1, 0, 1 at 29, 33 and so on to 57 ms.
    for (int i = 0; i < 8; ++i) line.push_back({byteStart + 4000 * i, (telegram[k] >> (7 - i)) & 1});
    // The gap's low counts as a drive even if the last bit was 0 already. With gap byte 0 it
    // shares its time with the next byte's first bit and must come before it.
    if (k < 5) line.push_back({61000 + k * (32000 + g), 0});
  }
  // The last byte has no gap after it, so the line rises right at its end: 29000 + 6 * 32000 =
  // 221000 us plus the five gaps.
  line.push_back({221000 + 5 * g, 1});
  return line;
}

std::vector<StandinGpioEvent> gpioEvents(int gpio) {
  std::vector<StandinGpioEvent> events;
  for (int i = 0; i < standin_gpio_event_count(); ++i)
    if (standin_gpio_event(i).gpio == gpio) events.push_back(standin_gpio_event(i));
  return events;
}

int countCalls(int gpio, StandinGpioCall call) {
  int n = 0;
  for (const auto& e : gpioEvents(gpio)) n += e.call == call;
  return n;
}

// Output and set calls on the line from the given GPIO call on, in
// microseconds after startNs.
std::vector<Drive> lineSince(int gpio, long long startNs, int firstEvent = 0) {
  std::vector<Drive> line;
  for (int i = firstEvent; i < standin_gpio_event_count(); ++i) {
    const StandinGpioEvent e = standin_gpio_event(i);
    // Request and free calls are left out because they drive no level.
    if (e.gpio == gpio && (e.call == STANDIN_GPIO_OUTPUT || e.call == STANDIN_GPIO_SET))
      line.push_back({(e.timeNs - startNs) / kUs, e.level});
  }
  return line;
}

class AddrelDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_reset();
    ASSERT_EQ(standin_module_init(), 0);
    fops_ = standin_registrations().fops;
    ASSERT_NE(fops_, nullptr);
    standin_advance_ns(1234567890);  // the clock does not start at zero
  }

  // Closes what the test left open, unloads the module and then checks that no fault, allocation
  // or timer remains. Every test of this fixture therefore also checks for leaks.
  void TearDown() override {
    for (auto& f : files_) {
      // A file the test released itself has null here and must not be released twice.
      if (f->private_data) {
        EXPECT_EQ(fops_->release(&inode_, f.get()), 0);
      }
    }
    // Work still queued has to run before the module goes.
    standin_run_work();
    standin_module_exit();
    EXPECT_STREQ(standin_faults(), "");
    EXPECT_EQ(standin_live_allocations(), 0);
    EXPECT_EQ(standin_queued_timers(), 0);
  }

  // Each file is allocated on its own, so the pointer handed out stays valid when a later open
  // makes the vector grow.
  struct file* open() {
    files_.push_back(std::make_unique<struct file>());
    struct file* f = files_.back().get();
    EXPECT_EQ(fops_->open(&inode_, f), 0);
    return f;
  }

  ssize_t write(struct file* f, const std::vector<unsigned char>& bytes) {
    return fops_->write(f, reinterpret_cast<const char*>(bytes.data()), bytes.size(), &pos_);
  }

  // {state, byteIndex}, or {result} when the read fails.
  std::vector<int> read(struct file* f) {
    // The 0xEE filler shows up in the answer if a read reports 2 bytes without writing them.
    unsigned char answer[2] = {0xEE, 0xEE};
    const ssize_t n = fops_->read(f, reinterpret_cast<char*>(answer), sizeof answer, &pos_);
    // A failed read gives a single element, so it can't equal any expected pair.
    if (n != 2) return {static_cast<int>(n)};
    return {answer[0], answer[1]};
  }

  unsigned poll(struct file* f, poll_table* table = nullptr) { return fops_->poll(f, table); }

  int release(struct file* f) { return fops_->release(&inode_, f); }

  const file_operations* fops_ = nullptr;
  struct inode inode_ {};
  loff_t pos_ = 0;
  std::vector<std::unique_ptr<struct file>> files_;
};

// This is 240 ms + 12.75 ms = 252.75 ms. The longest telegram ends at 221 + 12.75 = 233.75 ms, so
// one advance by this time completes any telegram with 19 ms to spare.
constexpr long long kWholeTelegram = 240 * kMs + 5 * 2550 * kUs;  // longest gap byte 255

struct TimingCase {
  int gpio, b1, b2, gapByte;
};
// Also serves as test name suffix, where googletest takes only letters, digits and underscores:
// Gpio91_B1_01_B2_00_Gap35.
std::string commandName(int gpio, int b1, int b2, int gapByte) {
  char name[48];
  snprintf(name, sizeof name, "Gpio%d_B1_%02X_B2_%02X_Gap%d", gpio, b1, b2, gapByte);
  return name;
}
// googletest finds this by its name and uses it to print the parameter in place of its raw bytes.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << commandName(c.gpio, c.b1, c.b2, c.gapByte); }

class AddrelTiming : public AddrelDevice, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(AddrelTiming, LineFollowsTheTimingTableToTheMicrosecond) {
  const TimingCase c = GetParam();
  struct file* f = open();
  // The clock moves only when the test advances it, so this is also the moment of the write and of
  // the first drive.
  const long long start = standin_now_ns();
  ASSERT_EQ(write(f, {static_cast<unsigned char>(c.gpio), static_cast<unsigned char>(c.b1),
                      static_cast<unsigned char>(c.b2), static_cast<unsigned char>(c.gapByte)}),
            4);
  EXPECT_TRUE(standin_gpio_claimed(c.gpio));
  EXPECT_STREQ(standin_gpio_label(c.gpio), "Quil addr assignment");

  standin_advance_ns(kWholeTelegram);

  EXPECT_EQ(lineSince(c.gpio, start), expectedLine(c.b1, c.b2, c.gapByte));
  for (const auto& e : gpioEvents(c.gpio))
    EXPECT_EQ(e.inTimer, e.call == STANDIN_GPIO_SET) << "only the steps drive the line from the timer";
  // The byte index stays at 6 after a telegram; only a file that has sent nothing yet reads idle
  // with 0.
  EXPECT_EQ(read(f), (std::vector<int>{QUIL_AA_IDLE, 6}));
  EXPECT_EQ(standin_gpio_level(c.gpio), 1);
}

// Gap bytes 0 and 255 are the ends of the range; with 0 a gap's low and the next bit fall on the
// same microsecond.
INSTANTIATE_TEST_SUITE_P(Writes, AddrelTiming,
                         ::testing::Values(TimingCase{91, 0x01, 0x00, 35}, TimingCase{91, 0xB1, 0xB2, 35},
                                           TimingCase{17, 0xFF, 0x00, 0}, TimingCase{200, 0x6E, 0x93, 255}),
                         [](const ::testing::TestParamInfo<TimingCase>& info) {
                           const TimingCase& c = info.param;
                           return commandName(c.gpio, c.b1, c.b2, c.gapByte);
                         });

// The state read back names the step that is due next, not the one that ran last. At 57000 us the
// last bit of byte 0 has just been driven, so the answer is already gap with index 1; at 61000 us
// the gap's low has been driven and the next step is a data bit.
TEST_F(AddrelDevice, ReadsFollowTheTelegram) {
  struct file* f = open();
  EXPECT_EQ(read(f), (std::vector<int>{QUIL_AA_IDLE, 0})) << "a fresh file is idle";
  ASSERT_EQ(write(f, {91, 0x01, 0x00, 35}), 4);

  struct Reading {
    long long us;
    std::vector<int> answer;
  };
  // Gap byte 35: g = 350 us; byte k starts at 29 ms + k * 32.35 ms.
  const Reading readings[] = {
      {0, {QUIL_AA_START, 0}},          {24999, {QUIL_AA_START, 0}},    {25000, {QUIL_AA_DATA_BIT, 0}},
      {56999, {QUIL_AA_DATA_BIT, 0}},   {57000, {QUIL_AA_GAP, 1}},      {61000, {QUIL_AA_DATA_BIT, 1}},
      {218749, {QUIL_AA_DATA_BIT, 5}},  {218750, {QUIL_AA_END, 6}},     {222749, {QUIL_AA_END, 6}},
      {222750, {QUIL_AA_IDLE, 6}},      {500000, {QUIL_AA_IDLE, 6}},
  };
  long long at = 0;
  for (const Reading& r : readings) {
    // The readings hold times since the write, so the clock advances by the difference and the
    // table must stay in ascending order.
    standin_advance_ns((r.us - at) * kUs);
    at = r.us;
    EXPECT_EQ(read(f), r.answer) << "at " << r.us << " us";
  }
}

// The refused writes name another line once and the same line once. Comparing the whole drive list
// afterwards shows that neither changed a byte or a step of the running telegram.
TEST_F(AddrelDevice, SecondWriteDuringTelegramIsBusyAndLeavesItAlone) {
  struct file* f = open();
  const long long start = standin_now_ns();
  ASSERT_EQ(write(f, {91, 0xB1, 0xB2, 35}), 4);
  EXPECT_EQ(write(f, {92, 0x00, 0x00, 0}), -EBUSY) << "before the start";
  standin_advance_ns(100 * kMs);
  EXPECT_EQ(write(f, {91, 0x00, 0x00, 0}), -EBUSY) << "in the middle";

  standin_advance_ns(kWholeTelegram);
  EXPECT_EQ(lineSince(91, start), expectedLine(0xB1, 0xB2, 35));
  // The busy check comes before any claim, so GPIO 92 is never touched.
  EXPECT_TRUE(gpioEvents(92).empty());
}

TEST_F(AddrelDevice, LineThatCannotBeClaimedIsBusy) {
  struct Case {
    const char* what;
    void (*arrange)(int gpio);
  };
  const Case cases[] = {
      {"claimed elsewhere", [](int gpio) { standin_gpio_claim_elsewhere(gpio); }},
      {"cannot be an output", [](int gpio) { standin_gpio_fail_output(gpio); }},
  };
  // Each case gets a line of its own, 41 and then 42, so the calls counted for one don't include
  // the other's.
  int gpio = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(++gpio);
    struct file* f = open();
    EXPECT_EQ(write(f, {static_cast<unsigned char>(gpio), 1, 2, 3}), -EBUSY);
    EXPECT_NE(std::string(standin_log()).find("Quil: could not obtain or init GPIO " + std::to_string(gpio) +
                                              " for status line\n"),
              std::string::npos);
    EXPECT_EQ(read(f), (std::vector<int>{QUIL_AA_IDLE, 0}));
    EXPECT_EQ(standin_queued_timers(), 0);
    EXPECT_FALSE(standin_gpio_claimed(gpio)) << "a line claimed before the failure is given back at once";
    EXPECT_EQ(countCalls(gpio, STANDIN_GPIO_SET), 0);

    // The same file sends on a usable line afterwards.
    EXPECT_EQ(write(f, {90, 1, 2, 3}), 4);
    // Gives GPIO 90 back, which the next case claims again.
    EXPECT_EQ(release(f), 0);
  }
}

// The second file is idle itself, so its refusal comes from the GPIO claim and not from its own
// state.
TEST_F(AddrelDevice, TwoFilesNamingOneLineAreSeparatedByTheClaim) {
  struct file* first = open();
  struct file* second = open();
  ASSERT_EQ(write(first, {91, 1, 2, 3}), 4);
  EXPECT_EQ(write(second, {91, 4, 5, 6}), -EBUSY);
  EXPECT_EQ(read(second), (std::vector<int>{QUIL_AA_IDLE, 0}));
}

TEST_F(AddrelDevice, TwoFilesDriveTwoLinesAtOnce) {
  struct file* first = open();
  struct file* second = open();
  const long long firstStart = standin_now_ns();
  ASSERT_EQ(write(first, {91, 0x12, 0x34, 35}), 4);
  // The odd 123 us keep the two telegrams' steps from ever falling on the same instant, so each
  // file has to keep its own time.
  standin_advance_ns(10 * kMs + 123 * kUs);
  const long long secondStart = standin_now_ns();
  ASSERT_EQ(write(second, {92, 0xAB, 0xCD, 0}), 4);
  // Counted from the later write, this covers the first telegram as well.
  standin_advance_ns(kWholeTelegram);

  EXPECT_EQ(lineSince(91, firstStart), expectedLine(0x12, 0x34, 35));
  EXPECT_EQ(lineSince(92, secondStart), expectedLine(0xAB, 0xCD, 0));
}

TEST_F(AddrelDevice, ShortOrUnreadableWritesAreBadMessages) {
  struct file* f = open();
  for (size_t length = 0; length < 4; ++length) {
    const std::vector<unsigned char> bytes(length, 91);
    EXPECT_EQ(write(f, bytes), -EBADMSG) << length << " bytes";
  }
  standin_fail_user_copies(1);
  EXPECT_EQ(write(f, {91, 1, 2, 3}), -EBADMSG);
  // Copies work again from here, so the next refusal is due to the null pointer alone.
  standin_fail_user_copies(0);
  EXPECT_EQ(fops_->write(f, nullptr, 4, &pos_), -EBADMSG);

  // None of the refused writes got as far as claiming a line.
  EXPECT_EQ(standin_gpio_event_count(), 0);
  EXPECT_EQ(read(f), (std::vector<int>{QUIL_AA_IDLE, 0}));
}

TEST_F(AddrelDevice, LongWriteUsesTheFirstFourBytes) {
  struct file* f = open();
  const long long start = standin_now_ns();
  // The full length is reported as written, so a caller that repeats partial writes doesn't send
  // the rest as a second telegram.
  EXPECT_EQ(write(f, {91, 0x5C, 0xC5, 7, 0xFF, 0xFF, 0xFF, 0xFF}), 8);
  standin_advance_ns(kWholeTelegram);
  EXPECT_EQ(lineSince(91, start), expectedLine(0x5C, 0xC5, 7));
}

TEST_F(AddrelDevice, ShortReadIsBadMessageAndUnwritableBufferFaults) {
  struct file* f = open();
  unsigned char answer[2] = {0xEE, 0xEE};
  for (size_t length : {0, 1})
    EXPECT_EQ(fops_->read(f, reinterpret_cast<char*>(answer), length, &pos_), -EBADMSG) << length;
  // A refused read leaves the caller's buffer as it was.
  EXPECT_EQ(answer[0], 0xEE);

  // A bad buffer gives -EFAULT on a read, while a write answers -EBADMSG for it.
  EXPECT_EQ(fops_->read(f, nullptr, 2, &pos_), -EFAULT);
  standin_fail_user_copies(1);
  EXPECT_EQ(fops_->read(f, reinterpret_cast<char*>(answer), 2, &pos_), -EFAULT);
  standin_fail_user_copies(0);
  EXPECT_EQ(fops_->read(f, reinterpret_cast<char*>(answer), 64, &pos_), 2) << "a larger buffer gets 2 bytes";
}

TEST_F(AddrelDevice, PollIsWritableOnlyWhenIdleAndTheEndWakesTheWaiter) {
  struct file* f = open();
  poll_table table{};
  // Even a poll that finds the file ready registers its queue in the table, which is how the test
  // gets hold of the queue.
  EXPECT_EQ(poll(f, &table), static_cast<unsigned>(POLLIN | POLLOUT));
  ASSERT_NE(table.queue, nullptr);
  wait_queue_head_t* queue = table.queue;

  ASSERT_EQ(write(f, {91, 1, 0, 35}), 4);
  EXPECT_EQ(poll(f), static_cast<unsigned>(POLLIN)) << "before the start";
  standin_advance_ns(100 * kMs);
  poll_table waiter{};
  EXPECT_EQ(poll(f, &waiter), static_cast<unsigned>(POLLIN)) << "in the middle";
  EXPECT_EQ(waiter.queue, queue) << "the waiter sleeps on the file's queue";
  EXPECT_EQ(queue->wakeups, 0);

  // With gap byte 35 the end step is due at 221000 + 5 * 350 = 222750 us, and 100000 + 122749 is
  // one short of that.
  standin_advance_ns(122749 * kUs);  // 1 us before the end
  EXPECT_EQ(poll(f), static_cast<unsigned>(POLLIN));
  EXPECT_EQ(queue->wakeups, 0);
  standin_advance_ns(1 * kUs);
  EXPECT_EQ(queue->wakeups, 1) << "the end step wakes the waiter";
  EXPECT_EQ(poll(f), static_cast<unsigned>(POLLIN | POLLOUT));
}

// Freeing a GPIO may sleep, which a timer callback must not do. The end step therefore only raises
// the line and queues the free as work, and the test runs that work by hand to see both halves
// apart.
TEST_F(AddrelDevice, EndStepLeavesLineHighAndGivesTheGpioBackFromProcessContext) {
  struct file* f = open();
  ASSERT_EQ(write(f, {91, 1, 0, 35}), 4);
  standin_advance_ns(222750 * kUs);

  // Right after the end step: idle with the line high, the release handed on.
  EXPECT_EQ(read(f), (std::vector<int>{QUIL_AA_IDLE, 6}));
  EXPECT_EQ(standin_gpio_level(91), 1);
  EXPECT_EQ(standin_pending_work(), 1);
  EXPECT_STREQ(standin_faults(), "") << "nothing that may sleep ran in the timer";

  EXPECT_EQ(standin_run_work(), 1);
  EXPECT_FALSE(standin_gpio_claimed(91));
  const auto events = gpioEvents(91);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().call, STANDIN_GPIO_FREE);
  // The free has to come from the work and not from the timer.
  EXPECT_FALSE(events.back().inTimer);
  EXPECT_EQ(events.back().level, 1);

  EXPECT_EQ(release(f), 0);
  EXPECT_EQ(countCalls(91, STANDIN_GPIO_FREE), 1) << "the release does not give it back twice";
}

// The finished telegram still holds the line through its queued work. A new write on the same file
// must complete that work first, or its own request for GPIO 91 would find the line claimed.
TEST_F(AddrelDevice, WriteRightAfterTheEndReusesTheLine) {
  struct file* f = open();
  ASSERT_EQ(write(f, {91, 1, 0, 35}), 4);
  standin_advance_ns(222750 * kUs);
  ASSERT_EQ(standin_pending_work(), 1) << "the line is not given back yet";

  const long long start = standin_now_ns();
  // Drives of the first telegram lie before this index; without it they would show up with
  // negative times.
  const int firstEvent = standin_gpio_event_count();
  ASSERT_EQ(write(f, {91, 0x77, 0x88, 0}), 4) << "the write completes the release first";
  standin_advance_ns(kWholeTelegram);
  EXPECT_EQ(lineSince(91, start, firstEvent), expectedLine(0x77, 0x88, 0));
  // Two requests show that the line was freed and claimed anew, not carried over.
  EXPECT_EQ(countCalls(91, STANDIN_GPIO_REQUEST), 2);
  EXPECT_EQ(read(f), (std::vector<int>{QUIL_AA_IDLE, 6}));
}

TEST_F(AddrelDevice, ReleaseMidTelegramStopsItAndGivesTheGpioBack) {
  struct file* f = open();
  ASSERT_EQ(write(f, {91, 0xFF, 0xFF, 35}), 4);
  standin_advance_ns(100 * kMs);
  const int drivesBefore = countCalls(91, STANDIN_GPIO_SET);
  // At 100 ms the third byte, 0xA5, is running: it began at 93.7 ms and its second bit, a 0, at
  // 97.7 ms. The line is low here, so a release that raised it as the end step does would be
  // noticed.
  const int levelBefore = standin_gpio_level(91);

  EXPECT_EQ(release(f), 0);
  EXPECT_EQ(f->private_data, nullptr);
  // The release must cancel the timer before the file's data goes, or a later step would use freed
  // memory.
  EXPECT_EQ(standin_queued_timers(), 0);
  EXPECT_FALSE(standin_gpio_claimed(91));
  EXPECT_FALSE(gpioEvents(91).back().inTimer);

  standin_advance_ns(kWholeTelegram);
  EXPECT_EQ(countCalls(91, STANDIN_GPIO_SET), drivesBefore) << "no step after the release";
  EXPECT_EQ(standin_gpio_level(91), levelBefore) << "the line stays at its last level";
  EXPECT_EQ(countCalls(91, STANDIN_GPIO_FREE), 1);
}

// Takes the release through the states around a telegram: nothing sent, claimed but not yet
// started, and finished with the free still queued.
TEST_F(AddrelDevice, ReleaseBeforeTheStartOrOfAnIdleFile) {
  struct file* idle = open();
  EXPECT_EQ(release(idle), 0);
  EXPECT_EQ(standin_gpio_event_count(), 0) << "an idle file holds no line";

  struct file* pending = open();
  ASSERT_EQ(write(pending, {91, 1, 2, 3}), 4);
  EXPECT_EQ(release(pending), 0);
  EXPECT_FALSE(standin_gpio_claimed(91));
  // The claim and the first high came from the write; no timer step has run yet.
  EXPECT_EQ(countCalls(91, STANDIN_GPIO_SET), 0);

  struct file* finished = open();
  ASSERT_EQ(write(finished, {91, 1, 2, 3}), 4);
  standin_advance_ns(kWholeTelegram);
  ASSERT_EQ(standin_pending_work(), 1);
  EXPECT_EQ(release(finished), 0) << "the release takes over the pending give-back";
  EXPECT_EQ(standin_pending_work(), 0);
  // One free each for the pending and the finished file; the idle one had no line to free.
  EXPECT_EQ(countCalls(91, STANDIN_GPIO_FREE), 2);
}

TEST_F(AddrelDevice, LateTimerStepsKeepTheBitGrid) {
  // Each step runs 200 us late; the next expiry still counts from the
  // previous one, so the lateness does not add up over the telegram.
  standin_set_timer_latency_ns(200 * kUs);
  struct file* f = open();
  const long long start = standin_now_ns();
  ASSERT_EQ(write(f, {91, 0x3C, 0xC3, 35}), 4);
  standin_advance_ns(kWholeTelegram);

  std::vector<Drive> expected = expectedLine(0x3C, 0xC3, 35);
  // Entry 0 is driven by the write and isn't late. The 55 timer steps are each late by 200 us;
  // counted from their actual run time instead, the delays would add up to 11 ms at the last one.
  for (size_t i = 1; i < expected.size(); ++i) expected[i].us += 200;
  EXPECT_EQ(lineSince(91, start), expected);
}

TEST_F(AddrelDevice, OpenWithoutMemoryFails) {
  standin_fail_allocations(1);
  // This file stays out of files_ and the open helper, which expects success; a failed open is not
  // followed by a release.
  struct file f {};
  EXPECT_EQ(fops_->open(&inode_, &f), -ENOMEM);
  EXPECT_EQ(f.private_data, nullptr);
  EXPECT_NE(std::string(standin_log()).find("Quil address assignment : open kmalloc error\n"), std::string::npos);
}

// ---- load and unload ----

class AddrelLoad : public ::testing::Test {
 protected:
  // The tests of this fixture load the module themselves, since the load is what they check.
  void SetUp() override { standin_reset(); }
  void TearDown() override { EXPECT_STREQ(standin_faults(), ""); }
};

TEST_F(AddrelLoad, LoadRegistersTheDeviceAndUnloadRemovesIt) {
  ASSERT_EQ(standin_module_init(), 0);
  StandinRegistrations r = standin_registrations();
  EXPECT_EQ(r.regions, 1);
  EXPECT_EQ(r.minors, 1);
  EXPECT_STREQ(r.regionName, "addrel");
  EXPECT_EQ(r.classes, 1);
  EXPECT_STREQ(r.className, "addrel");
  EXPECT_EQ(r.devices, 1);
  EXPECT_STREQ(r.deviceName, "addrel");
  EXPECT_EQ(r.cdevs, 1);
  EXPECT_TRUE(r.deviceMatchesRegion);
  ASSERT_NE(r.fops, nullptr);
  EXPECT_TRUE(r.fops->open && r.fops->release && r.fops->read && r.fops->write && r.fops->poll);
  EXPECT_STREQ(standin_module_license, "GPL");
  EXPECT_STREQ(standin_log(), "Quil: quil_aa_init\n");

  standin_module_exit();
  // The registrations are a copy taken at the time of the call, so they have to be fetched again
  // after the unload.
  r = standin_registrations();
  EXPECT_EQ(r.regions + r.classes + r.devices + r.cdevs, 0);
  EXPECT_STREQ(standin_log(), "Quil: quil_aa_init\nQuil: quil_aa_exit\n");
}

// Makes one load step fail at a time. The load must return that step's error, take back whatever
// it had registered before and log a single message.
TEST_F(AddrelLoad, FailedLoadLeavesNothingRegistered) {
  struct Case {
    StandinLoadStep step;
    int err;
    const char* message;
  };
  // The messages carry the error as a number: -EBUSY is -16, -ENOMEM -12 and -EEXIST -17.
  const Case cases[] = {
      {STANDIN_LOAD_REGION, -EBUSY,
       "Quil address allocation: cannot allocate a major device number(err = -16)\n"},
      {STANDIN_LOAD_CLASS, -ENOMEM, "Quil address allocation: cannot create device class (err = -12)\n"},
      {STANDIN_LOAD_DEVICE, -EEXIST, "Quil address allocation: cannot create device node (err = -17)\n"},
      {STANDIN_LOAD_CDEV, -ENOMEM, "Quil address allocation: cannot add char driver (err = -12)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // SetUp's reset serves only the first case; the others need an empty log and no failure left
    // from the case before.
    standin_reset();
    standin_fail_load_step(c.step, c.err);
    // No module exit follows, as the kernel doesn't call it after a failed init, so the init has
    // to clean up by itself.
    EXPECT_EQ(standin_module_init(), c.err);
    const StandinRegistrations r = standin_registrations();
    EXPECT_EQ(r.regions, 0);
    EXPECT_EQ(r.classes, 0);
    EXPECT_EQ(r.devices, 0);
    EXPECT_EQ(r.cdevs, 0);
    // The whole log is compared, so an extra message fails the test as well.
    EXPECT_EQ(std::string(standin_log()), std::string("Quil: quil_aa_init\n") + c.message);
    EXPECT_STREQ(standin_faults(), "");
  }
}

}  // namespace
