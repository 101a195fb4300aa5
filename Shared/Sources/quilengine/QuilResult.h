// The engine's results: operations answer 0 on success and 255 on failure
// (refused, absent, no room, malformed). Layers with more outcomes name them
// beside their functions.
#pragma once

#include <cstdint>

constexpr uint8_t QUIL_OK = 0;
constexpr uint8_t QUIL_FAILED = 255;
