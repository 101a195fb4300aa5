/*
 * Answers questions about six ports from a constant table plus one changeable baud index per port.
 * The getters share one presence check and leave the output untouched when it fails. A new baud
 * index is checked against the table and stored, and it reaches the hardware only for the bus port
 * once a descriptor has been registered.
 */
#include "PortTable.h"

#include <cstring>

#include "QuilResult.h"
#include "ttySerial.h"

namespace {
struct PortInfo {
  bool present;
  // Holds four characters and the terminating zero; PORT_GetName copies all five bytes, so its
  // caller needs that much room.
  char name[5];
  uint8_t highestBaudIndex;
  uint8_t readOnlyByte;
  uint8_t writableByte;
};

const PortInfo kPorts[PORT_COUNT] = {
    {true, "COM0", 3, 2, 1}, {false, "", 3, 1, 1},  {false, "", 0, 0, 1},
    {true, "USB0", 0, 4, 5}, {true, "eth0", 6, 3, 3}, {true, "COM2", 0, 0, 0},
};
const uint8_t kStartBaudIndex[PORT_COUNT] = {0, 0, 0, 0, 5, 0};
const int kBaudRates[] = {19200, 38400, 57600, 115200, 230400, 10000000, 100000000};
constexpr uint16_t kPortWord = 512;

uint8_t gBaudIndex[PORT_COUNT] = {0, 0, 0, 0, 5, 0};
int gBusTty = -1;

const PortInfo* presentPort(uint8_t port) {
  if (port >= PORT_COUNT || !kPorts[port].present) return nullptr;
  return &kPorts[port];
}
}  // namespace

void PORT_ResetBaudIndexes() { memcpy(gBaudIndex, kStartBaudIndex, sizeof gBaudIndex); }
// Only records the descriptor; the stored baud index is not applied to it here.
void PORT_SetBusTty(int fd) { gBusTty = fd; }
int PORT_GetBusTty() { return gBusTty; }

int PORT_BaudOfIndex(uint8_t index) {
  return index < sizeof kBaudRates / sizeof kBaudRates[0] ? kBaudRates[index] : 0;
}

uint8_t PORT_GetBaudIndex(uint8_t port, uint8_t* out) {
  if (!presentPort(port)) return QUIL_FAILED;
  *out = gBaudIndex[port];
  return 0;
}

uint8_t PORT_GetReadOnlyByte(uint8_t port, uint8_t* out) {
  const PortInfo* info = presentPort(port);
  if (!info) return QUIL_FAILED;
  *out = info->readOnlyByte;
  return 0;
}

uint8_t PORT_GetWord(uint8_t port, uint16_t* out) {
  if (!presentPort(port)) return QUIL_FAILED;
  *out = kPortWord;
  return 0;
}

uint8_t PORT_GetName(uint8_t port, uint8_t* out) {
  const PortInfo* info = presentPort(port);
  if (!info) return QUIL_FAILED;
  memcpy(out, info->name, sizeof info->name);
  return 0;
}

uint8_t PORT_GetWritableByte(uint8_t port, uint8_t* out) {
  const PortInfo* info = presentPort(port);
  if (!info) return QUIL_FAILED;
  *out = info->writableByte;
  return 0;
}

uint8_t CONTROLLER_SetPortBaud(uint8_t port, uint8_t index) {
  const PortInfo* info = presentPort(port);
  // For COM0 the highest index is 3, so 3 selects 115200 and 4 is refused. The Ethernet port
  // refuses every index.
  if (!info || port == PORT_ETHERNET || index > info->highestBaudIndex) return QUIL_FAILED;
  gBaudIndex[port] = index;
  if (port == PORT_BUS && gBusTty >= 0) TTYSERIAL_SetBaud(gBusTty, PORT_BaudOfIndex(index));
  return 0;
}
