// What spirel's port relies on of the module register protocol: the idle
// byte, which also ends each module message; the first bytes of the host's
// read requests, which the module answers; the two words the port sends on
// its own; and how long a module takes to begin its reply to a request word.
#pragma once

#include <cstdint>

#include "SpiDevice.h"

// Short read of register 0 ("Read All"): asks the module for its message.
inline constexpr uint8_t spirelRequestWord[4] = {0x01, 0x00, 0x00, 0x00};
// Short write of register 0x49 ("DRC Lines") with 00 05: sent once a
// restart after power-up has succeeded.
inline constexpr uint8_t spirelInitWord[4] = {0x00, 0x49, 0x00, 0x05};

constexpr uint8_t kShortReadRequest = 1, kLongReadRequest = 3;

// A reply to a request word begins within kModuleReplyReads reads of the
// device, kModuleReplyReadGapMs apart: 5 s.
constexpr int kModuleReplyReads = 5000;
constexpr int kModuleReplyReadGapMs = 1;
