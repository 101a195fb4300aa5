// Which bytes of the module link a log may show. A program that relays the
// link's bytes without parsing them (the module bridge) still must not log a
// pass phrase or a password: the bytes after the register of a packet whose
// register may carry a secret, or whose head is malformed, are hidden; the
// type, the register and the end mark stay visible, and so does the count of
// hidden bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One flag per byte of stuffed link bytes, set for a byte a log must hide.
// startsPacket: the bytes begin a packet; otherwise they continue a packet
// whose head went before, and are hidden up to the first end mark.
std::vector<bool> BcHiddenBytes(const uint8_t* bytes, size_t n, bool startsPacket);
