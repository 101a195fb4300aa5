// The engine's network branch.
#pragma once

#include <cstdint>

#include "QuilHandler.h"

// Length of the hardware-address object: "00:11:22:33:44:55" and a NUL.
constexpr uint16_t QUIL_MAC_TEXT_SIZE = 18;

// Get function of the hardware-address object: asks ifconfig for eth0's
// hardware address and keeps the first address it reads. Until then each read
// that starts at the object's first byte asks again (reads further in take
// the text of that one); output that is not six hex pairs counts as a failure
// and reads as "00:00:00:00:00:00". The text goes into the object's buffer
// when it has one, else the cursor's window of it into out. Result 0.
uint8_t QUILNET_GetMacAddress(QuilHandler* cursor, uint8_t* out);

// Drops the kept address: the next read asks ifconfig again.
void QUILNET_ForgetMacAddress();

// The same text for a raw command output: dashes become colons, the text ends
// at the first line break, and anything but six hex pairs gives zeros.
// text receives QUIL_MAC_TEXT_SIZE bytes. True when it holds an address.
bool QUILNET_FormatMacAddress(const char* output, bool commandOk, char* text);
