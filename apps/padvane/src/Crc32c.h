// CRC-32C (Castagnoli), reflected, through a 256-entry table. The register is
// used as it stands: no final XOR, so a run over data followed by the
// register stored little-endian ends at 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CRC32C_POLYNOMIAL = 0x1EDC6F41;
constexpr uint32_t CRC32C_INITIAL = 0xFFFFFFFF;

// Builds the process-wide table; later calls do nothing. crc32cUpdate builds
// it too when it is still missing.
void crc32cInitTable();
// Runs the register over count bytes and returns it.
uint32_t crc32cUpdate(const uint8_t* data, size_t count, uint32_t crc);
// One entry of the table.
uint32_t crc32cTableEntry(uint8_t index);
