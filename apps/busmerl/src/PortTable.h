// The controller's port table (COM0, USB0, eth0, COM2) behind the system
// hooks, and the speed of the bus port.
#pragma once

#include <cstdint>

constexpr uint8_t PORT_COUNT = 6;
constexpr uint8_t PORT_BUS = 0;
constexpr uint8_t PORT_ETHERNET = 4;

// Current speed indexes back to their start values (ports 0-3: 0, 4: 5, 5: 0).
void PORT_ResetBaudIndexes();
// The bus tty whose speed follows port 0's index; -1 for none.
void PORT_SetBusTty(int fd);
int PORT_GetBusTty();
// Rate of a speed index, 0 for an unknown index.
int PORT_BaudOfIndex(uint8_t index);

// System hook entries (row = port). 0, or 255 for an absent port.
uint8_t PORT_GetBaudIndex(uint8_t port, uint8_t* out);
uint8_t PORT_GetReadOnlyByte(uint8_t port, uint8_t* out);
uint8_t PORT_GetWord(uint8_t port, uint16_t* out);
uint8_t PORT_GetName(uint8_t port, uint8_t* out);  // 5 bytes
uint8_t PORT_GetWritableByte(uint8_t port, uint8_t* out);
// Refuses (255) an absent port, the Ethernet port and an index above the
// port's highest; port 0 also changes the bus tty's speed.
uint8_t CONTROLLER_SetPortBaud(uint8_t port, uint8_t index);
