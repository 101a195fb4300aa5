#include "Crc32c.h"

#include <array>

namespace {

using Crc32cTable = std::array<uint32_t, 256>;

uint32_t reverseBits(uint32_t value) {
  uint32_t reversed = 0;
  for (int bit = 0; bit < 32; ++bit) {
    reversed = (reversed << 1) | (value & 1);
    value >>= 1;
  }
  return reversed;
}

// Entry i is the register after byte i, worked MSB first on the plain
// polynomial and mirrored into the reflected form.
uint32_t tableEntry(uint32_t index) {
  uint32_t crc = reverseBits(index);
  for (int step = 0; step < 8; ++step) {
    bool carry = (crc & 0x80000000u) != 0;
    crc <<= 1;
    if (carry) crc ^= CRC32C_POLYNOMIAL;
  }
  return reverseBits(crc);
}

// Built once, on first use; the initialisation of a local static is thread-safe.
const Crc32cTable& table() {
  static const Crc32cTable built = [] {
    Crc32cTable entries{};
    for (uint32_t i = 0; i < entries.size(); ++i) entries[i] = tableEntry(i);
    return entries;
  }();
  return built;
}

}  // namespace

void crc32cInitTable() { table(); }

uint32_t crc32cUpdate(const uint8_t* data, size_t count, uint32_t crc) {
  const Crc32cTable& entries = table();
  for (size_t i = 0; i < count; ++i) crc = (crc >> 8) ^ entries[(crc ^ data[i]) & 0xFF];
  return crc;
}

uint32_t crc32cTableEntry(uint8_t index) { return table()[index]; }
