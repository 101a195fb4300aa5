// Helpers for driving the engine as a peer would: frames of the wire test
// kit fed byte by byte into a port, and a record of what the port handed on.
#pragma once

#include <cstdint>
#include <vector>

#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilPort.h"
#include "WireTestKit.h"

void feed(uint8_t port, const Bytes& bytes);

// Frames dispatched to the message handlers, as decoded bytes (0xF0 through
// the last body byte) with the port they came from.
struct DispatchedFrame {
  uint8_t port;
  Bytes decoded;
};
std::vector<DispatchedFrame>& dispatchedFrames();
// Installs a recording handler for every message type 0..7.
void recordAllMessageTypes();

// Back to start-up state: ports, addresses, retry count, hooks (senders wait
// in place again), object layer, timers and the recorded error codes.
void resetEngine();
