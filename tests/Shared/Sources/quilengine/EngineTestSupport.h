// Helpers for driving the engine as a peer would: frames built with the
// engine's own framing code, fed byte by byte into a port, and a record of
// what the port handed on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilPort.h"

using Bytes = std::vector<uint8_t>;

// The PATH of the given ids.
PATH pathOf(std::initializer_list<uint8_t> ids);

// A complete frame on the wire.
Bytes encodeFrame(const QuilAddress& target, const QuilAddress& source, uint8_t type, const Bytes& body);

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

// Back to start-up state: ports, addresses, retry count, hooks, object layer,
// timers and the recorded error codes.
void resetEngine();
