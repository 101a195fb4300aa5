// Processor functions of the Linux build: short sleeps, even alignment for
// the bus engine, a masked string hash and a hex dump.
#pragma once

#include <cstdint>
#include <cstdio>

// Returns the buffer when its address is even. Otherwise moves the count
// bytes up by one and returns buffer + 1, where they now stand; the byte at
// buffer + count is overwritten, so the caller must own it.
unsigned char* CPU_AlignBuffer(unsigned char* buffer, uint16_t count);

void CPU_Delay1Ms();
void CPU_DelayMs(uint16_t milliseconds);

// djb2 over the bytes (taken unsigned, 32-bit arithmetic), ANDed with mask.
int CPU_HashStringMasked(const char* data, unsigned length, int mask);

// "<title> (<length> bytes)", then one line per 16 bytes: the offset, the
// bytes in hexadecimal pairs and the bytes as characters ("." for control
// characters).
void CPU_HexDump(const unsigned char* data, const char* title, unsigned length, FILE* file);

// One line of that dump: 16 bytes from bytes (fewer when count is smaller)
// at the given offset, padded with blanks to 74 columns. Returns the length
// of the text without the padding after the last character.
constexpr unsigned CPU_HEX_BYTES_PER_LINE = 16;
constexpr size_t CPU_HEX_LINE_LENGTH = 74;
size_t CPU_FormatHexLine(const unsigned char* bytes, unsigned offset, unsigned count,
                         char (&line)[CPU_HEX_LINE_LENGTH + 1]);
