/*
 * Tests opening and setting up a serial port, changing its rate, looking up timing values and
 * recognising a pseudo-terminal. A pseudo-terminal pair takes the place of real hardware, with its
 * slave name passed as the port. Calls to ttySerialInit run in a child process because a failing
 * one ends the process, by exit status or by abort, and because its messages are compared as
 * captured output.
 */
#include "ttySerial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ChildProcess.h"

namespace {

// A pseudo-terminal pair standing in for the bus port.
class PtyPair {
 public:
  // A slave cannot be opened until grantpt and unlockpt have been called on its master. The name
  // is copied at once because ptsname returns a static buffer that a later call may overwrite.
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    slaveName_ = ptsname(master_);
  }
  // The master stays open for the object's whole life, since closing it hangs up the slave.
  ~PtyPair() { close(master_); }
  const std::string& slaveName() const { return slaveName_; }

 private:
  int master_ = -1;
  std::string slaveName_;
};

TEST(TtySerialInit, BusModeOnPtyOpensRawNonBlockingAndLeavesDiscipline) {
  PtyPair pty;
  TTYSERIAL_SetQuilMode(1);
  ChildResult result = runInChild([&] {
    // CRTSCTS is asked for here, yet the attributes read back below are expected to have it off on
    // a pseudo-terminal.
    int fd = ttySerialInit(pty.slaveName().c_str(), B19200, CRTSCTS);
    termios attributes{};
    tcgetattr(fd, &attributes);
    int discipline = -1;
    ioctl(fd, TIOCGETD, &discipline);
    int flags = fcntl(fd, F_GETFL);
    bool ok = attributes.c_lflag == 0 && attributes.c_iflag == 0 && attributes.c_oflag == 0 &&
              (attributes.c_cflag & CSIZE) == CS8 && (attributes.c_cflag & CREAD) &&
              (attributes.c_cflag & CLOCAL) && !(attributes.c_cflag & CRTSCTS) &&
              attributes.c_cc[VMIN] == 1 && attributes.c_cc[VTIME] == 0 &&
              cfgetospeed(&attributes) == B19200 && (flags & O_NONBLOCK) && discipline == 0;
    // Status 2 keeps a failed attribute check apart from the status 1 with which ttySerialInit
    // ends when it can't open the port. Unlike _exit, exit also flushes stdio buffers, so buffered
    // messages reach the comparison below.
    exit(ok ? 0 : 2);
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(0, result.exitStatus);
  std::string name = pty.slaveName();
  EXPECT_EQ("ttySerialInit: Successfully opened " + name + "\nttySerialInit: " + name +
                " is a pseudo-terminal, line discipline not set\n",
            result.out);
}

TEST(TtySerialInit, MissingPortExitsWithStatusOne) {
  ChildResult result = runInChild([] { ttySerialInit("/nonexistent/ttyS1", B19200, 0); });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_EQ("ttySerialInit: Couldn't open /nonexistent/ttyS1 2: No such file or directory\n",
            result.out);
}

TEST(TtySerialInit, BadArgumentsAreBrokenInvariants) {
  // Each row breaks one argument and keeps the other two valid. The expected expressions hold
  // expanded macro values in octal, as the assertion prints them, so they depend on the platform's
  // termios constants.
  struct Case {
    const char* tty;
    speed_t baud;
    tcflag_t flow;
    const char* expression;
  } cases[] = {
      {nullptr, B19200, 0, "sTty != ((void *)0)"},
      {"/dev/null", B9600, 0,
       "0000016 == baud || 0000017 == baud || 0010001 == baud || 0010002 == baud || "
       "0010003 == baud"},
      {"/dev/null", B19200, CLOCAL, "0 == flowControl || 020000000000 == flowControl"},
  };
  for (const Case& c : cases) {
    ChildResult result = runInChild([&] { ttySerialInit(c.tty, c.baud, c.flow); });
    EXPECT_EQ(SIGABRT, result.signal) << c.expression;
    EXPECT_NE(std::string::npos,
              result.err.find("../../../../Shared/Sources/linux/ttySerial:"))
        << result.err;
    EXPECT_NE(std::string::npos,
              result.err.find(std::string(": ttySerialInit: Assertion `") + c.expression +
                              "' failed.\n"))
        << result.err;
  }
}

TEST(TtySerialSetBaud, MapsRatesAndFallsBackTo19200) {
  PtyPair pty;
  int fd = open(pty.slaveName().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  struct Case {
    int baud;
    speed_t speed;
  } cases[] = {{38400, B38400}, {57600, B57600}, {115200, B115200},
               {19200, B19200}, {230400, B19200}, {0, B19200}};
  // 230400 and 0 are not mapped: the call still returns 0 and sets 19200 for both directions.
  for (const Case& c : cases) {
    ASSERT_EQ(0, TTYSERIAL_SetBaud(fd, c.baud));
    termios attributes{};
    tcgetattr(fd, &attributes);
    EXPECT_EQ(c.speed, cfgetospeed(&attributes)) << c.baud;
    EXPECT_EQ(c.speed, cfgetispeed(&attributes)) << c.baud;
  }
  close(fd);
  // The descriptor is closed by now, so the same rate that was accepted above must be reported as
  // a failure.
  EXPECT_EQ(-1, TTYSERIAL_SetBaud(fd, 19200));
}

TEST(TtySerialTiming, ValueByKindAndAddress) {
  const uint8_t address[3] = {3, 2, 116};
  struct Case {
    int kind;
    int value;
  } cases[] = {{0, -1}, {1, 900}, {2, 1600}, {3, 1200}, {4, 14600}, {5, -1}, {6, 1600}, {7, -1}};
  // Kinds 0, 5 and 7 have no value and give -1.
  for (const Case& c : cases) EXPECT_EQ(c.value, TTYSERIAL_TimingValue(c.kind, address)) << c.kind;
  const uint8_t controllerZero[3] = {0, 0, 116};
  // For kind 2 the address matters: 3, 2, 116 gives 1600 above, and with the first two bytes zero
  // it is 1000.
  EXPECT_EQ(1000, TTYSERIAL_TimingValue(2, controllerZero));
}

TEST(TtySerialPty, RecognisesPseudoTerminalsOnly) {
  PtyPair pty;
  int slave = open(pty.slaveName().c_str(), O_RDWR | O_NOCTTY);
  // /dev/null opens without trouble but is no terminal, so the check must look at the kind of
  // device and not just at a valid descriptor.
  int null = open("/dev/null", O_RDWR);
  EXPECT_TRUE(TTYSERIAL_IsPseudoTerminal(slave));
  EXPECT_FALSE(TTYSERIAL_IsPseudoTerminal(null));
  close(slave);
  close(null);
}

}  // namespace
