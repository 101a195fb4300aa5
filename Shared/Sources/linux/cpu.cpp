/*
 * Provides even-address alignment, millisecond delays, a masked string hash and a hex dump to a
 * FILE. The functions keep no state between calls. CPU_HexDump cuts the data into chunks and has
 * CPU_FormatHexLine lay out each one in a local line buffer.
 */
#include "cpu.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

unsigned char* CPU_AlignBuffer(unsigned char* buffer, uint16_t count) {
  if ((reinterpret_cast<uintptr_t>(buffer) & 1) == 0) return buffer;
  // Source and destination overlap, which memmove handles and memcpy does not.
  memmove(buffer + 1, buffer, count);
  return buffer + 1;
}

void CPU_Delay1Ms() { usleep(1000); }

void CPU_DelayMs(uint16_t milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

int CPU_HashStringMasked(const char* data, unsigned length, int mask) {
  uint32_t hash = 5381;
  for (unsigned i = 0; i < length; ++i) hash = hash * 33 + static_cast<unsigned char>(data[i]);
  return static_cast<int>(hash & static_cast<uint32_t>(mask));
}

namespace {
// The prefix takes 9 columns for offsets up to 0xffff and 16 bytes take 40 (8 groups of 4 digits
// and a blank), so the hexadecimal part ends at column 49 and two blanks precede the characters.
constexpr size_t kCharColumn = 51;
}  // namespace

// Offset and hexadecimal part are written with snprintf; its NUL is then
// replaced by a blank so that the character column follows.
size_t CPU_FormatHexLine(const unsigned char* bytes, unsigned offset, unsigned count,
                         char (&line)[CPU_HEX_LINE_LENGTH + 1]) {
  if (count > CPU_HEX_BYTES_PER_LINE) count = CPU_HEX_BYTES_PER_LINE;
  memset(line, ' ', CPU_HEX_LINE_LENGTH);
  line[CPU_HEX_LINE_LENGTH] = '\0';
  int end = snprintf(line, sizeof line, "0x%04x   ", offset);
  for (unsigned i = 0; i < count; ++i) {
    end += snprintf(line + end, sizeof line - end, (i & 1) ? "%02x " : "%02x", bytes[i]);
    line[kCharColumn + i] = iscntrl(bytes[i]) ? '.' : static_cast<char>(bytes[i]);
  }
  line[end] = ' ';
  return kCharColumn + count;
}

void CPU_HexDump(const unsigned char* data, const char* title, unsigned length, FILE* file) {
  fprintf(file, "%s (%i bytes)\n", title != nullptr ? title : "", static_cast<int>(length));
  for (unsigned offset = 0; offset < length; offset += CPU_HEX_BYTES_PER_LINE) {
    // The last line may be short: 20 bytes give lines of 16 and 4.
    const unsigned count =
        length - offset < CPU_HEX_BYTES_PER_LINE ? length - offset : CPU_HEX_BYTES_PER_LINE;
    char line[CPU_HEX_LINE_LENGTH + 1];
    CPU_FormatHexLine(data + offset, offset, count, line);
    fprintf(file, "%s\n", line);
  }
}
