// The plain path record shared by the variable tree and the bus engine: a
// level count followed by up to 20 levels, copied bytewise. Bus frames carry
// the same count byte and levels.
#pragma once

#include <cstdint>

constexpr unsigned PATH_MAX_LEVELS = 20;

// Level values with a meaning of their own; 0 to 250 are ordinary levels.
constexpr uint8_t PATH_LEVEL_WILDCARD = 255;  // a whole table column, "i" in text
constexpr uint8_t PATH_LEVEL_INVALID = 254;   // an unreadable level
constexpr uint8_t PATH_LEVEL_MAX = 250;

struct PATH {
  uint8_t NumLevels;
  uint8_t levels[PATH_MAX_LEVELS];
};

static_assert(sizeof(PATH) == 21, "PATH is the 21-byte record of frames and cursors");
