// Relaying received frames between two ports of one program: busmerl relays
// between its TCP link and the serial bus, strovel's Quil port between its
// two streams. This decides which frames go on and where; each program sends
// them its own way.
#pragma once

#include <cstdint>

// Which frames stay with the program instead of going on.
enum QuilRelayKeeps : uint8_t {
  // Only frames to the program's own address: every other frame goes on,
  // also one to a special address that the program takes as well.
  QUILRELAY_KEEPS_OWN_ADDRESS,
  // Every frame the program's address filter accepts.
  QUILRELAY_KEEPS_ACCEPTED,
};

struct QuilRelay {
  uint8_t ends[2];  // the two ports relayed between
  QuilRelayKeeps keeps;
};

// No port: the frame stays.
constexpr uint8_t QUILRELAY_NONE = 0xFF;

// The port a checked frame that arrived on `from` goes on to, given its
// decoded header (0xF0, target, source, type); QUILRELAY_NONE when it stays
// or when `from` is neither end.
uint8_t QUILRELAY_Destination(const QuilRelay& relay, uint8_t from, const uint8_t* header);
