/*
 * Reads every column of ports 0 to 6 through the port getters, then changes baud indexes and reads
 * the resulting speed back from a pseudo-terminal. The baud indexes and the bus descriptor outlive
 * a test, so both tests reset the indexes first, and the second puts both back at its end. A
 * getter or setter answers 0 when it succeeds and 255 when it refuses.
 */
#include "PortTable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(PortTable, ColumnsOfPresentPortsOnly) {
  PORT_ResetBaudIndexes();
  struct Case {
    uint8_t port;
    bool present;
    const char* name;
    uint8_t baud, readOnlyByte, writableByte;
  } cases[] = {{0, true, "COM0", 0, 2, 1}, {1, false, "", 0, 0, 0}, {2, false, "", 0, 0, 0},
               {3, true, "USB0", 0, 4, 5}, {4, true, "eth0", 5, 3, 3}, {5, true, "COM2", 0, 0, 0},
               {6, false, "", 0, 0, 0}};
  for (const Case& c : cases) {
    uint8_t byte = 0xEE;
    uint16_t word = 0;
    uint8_t name[5] = {};
    uint8_t expected = c.present ? 0 : 255;
    EXPECT_EQ(expected, PORT_GetBaudIndex(c.port, &byte)) << int(c.port);
    if (c.present) {
      EXPECT_EQ(c.baud, byte) << int(c.port);
    }
    EXPECT_EQ(expected, PORT_GetReadOnlyByte(c.port, &byte)) << int(c.port);
    if (c.present) {
      EXPECT_EQ(c.readOnlyByte, byte) << int(c.port);
    }
    EXPECT_EQ(expected, PORT_GetWritableByte(c.port, &byte)) << int(c.port);
    if (c.present) {
      EXPECT_EQ(c.writableByte, byte) << int(c.port);
    }
    EXPECT_EQ(expected, PORT_GetWord(c.port, &word)) << int(c.port);
    if (c.present) {
      EXPECT_EQ(512, word);
    }
    EXPECT_EQ(expected, PORT_GetName(c.port, name)) << int(c.port);
    if (c.present) {
      // Five bytes take in the terminating 0 of a four-letter name.
      EXPECT_EQ(0, memcmp(c.name, name, 5)) << int(c.port);
    }
  }
}

TEST(PortTable, SetPortBaudRefusesAndChangesTheBusSpeed) {
  PORT_ResetBaudIndexes();
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
  PORT_SetBusTty(tty);
  // The refusals are an index on port 4, index 4 on port 0, ports 1 and 6, which are absent, and
  // index 1 on port 3. The row {0, 3, 0} must stay last: the checks after the loop expect index 3
  // and 115200 baud on the terminal.
  struct Case {
    uint8_t port, index, result;
  } cases[] = {{4, 0, 255}, {0, 4, 255}, {1, 0, 255}, {6, 0, 255},
               {3, 1, 255}, {3, 0, 0},   {5, 0, 0},   {0, 3, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.result, CONTROLLER_SetPortBaud(c.port, c.index))
        << int(c.port) << "/" << int(c.index);
  uint8_t index = 0;
  PORT_GetBaudIndex(0, &index);
  EXPECT_EQ(3, index);
  termios attributes{};
  tcgetattr(tty, &attributes);
  EXPECT_EQ(B115200, cfgetospeed(&attributes));
  EXPECT_EQ(0, CONTROLLER_SetPortBaud(0, 1));
  tcgetattr(tty, &attributes);
  EXPECT_EQ(B38400, cfgetospeed(&attributes));
  // Taken back before the close, so that no later baud change goes to a closed descriptor.
  PORT_SetBusTty(-1);
  close(tty);
  close(master);
  PORT_ResetBaudIndexes();
}

}  // namespace
