// Senders of SET messages (built with the transactions on top of the port
// layer). Results: 0 sent, 1 no transaction slot, 255 framing or sending
// failed.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilObject.h"

// Sends the value of the object named by the pair's source PATH (data null)
// or length bytes of data to target on port (254 = every port), acknowledged
// when ack is set and the address rules allow it.
uint8_t QUILSET_SendEx(const QuilPathPair* pair, const uint8_t* data, uint16_t length,
                       const QuilAddress* target, uint8_t port, uint8_t ack);
