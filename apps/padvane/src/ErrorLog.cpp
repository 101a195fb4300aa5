// padvane's error hook of the bus engine and the software timers: the codes
// are kept in a ring of the last ones, for a look from a debugger or a test.
#include "PadvaneProgram.h"

namespace {
uint8_t gRing[PADVANE_ERROR_RING_SIZE];
unsigned gCount;  // codes logged so far
}  // namespace

uint8_t PADVANE_LogError(uint8_t code) {
  gRing[gCount % PADVANE_ERROR_RING_SIZE] = code;
  ++gCount;
  return 0;
}

std::vector<uint8_t> PADVANE_LoggedErrors() {
  std::vector<uint8_t> codes;
  const unsigned kept = gCount < PADVANE_ERROR_RING_SIZE ? gCount : PADVANE_ERROR_RING_SIZE;
  for (unsigned i = gCount - kept; i < gCount; ++i) codes.push_back(gRing[i % PADVANE_ERROR_RING_SIZE]);
  return codes;
}
