#include "cpu.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

unsigned char* CPU_AlignBuffer(unsigned char* buffer, uint16_t count) {
  if ((reinterpret_cast<uintptr_t>(buffer) & 1) == 0) return buffer;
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

constexpr unsigned kBytesPerLine = 16;
constexpr size_t kLineLength = 74;  // blanks the character column cannot reach
constexpr size_t kCharColumn = 51;

// Offset and hexadecimal part are written with snprintf; its NUL is then
// replaced by a blank so that the character column follows.
void writeLine(const unsigned char* bytes, unsigned offset, unsigned count, FILE* file) {
  char line[kLineLength + 1];
  memset(line, ' ', kLineLength);
  line[kLineLength] = '\0';
  int end = snprintf(line, sizeof line, "0x%04x   ", offset);
  for (unsigned i = 0; i < count; ++i) {
    end += snprintf(line + end, sizeof line - end, (i & 1) ? "%02x " : "%02x", bytes[i]);
    line[kCharColumn + i] = iscntrl(bytes[i]) ? '.' : static_cast<char>(bytes[i]);
  }
  line[end] = ' ';
  fprintf(file, "%s\n", line);
}

}  // namespace

void CPU_HexDump(const unsigned char* data, const char* title, unsigned length, FILE* file) {
  fprintf(file, "%s (%i bytes)\n", title != nullptr ? title : "", static_cast<int>(length));
  for (unsigned offset = 0; offset < length; offset += kBytesPerLine) {
    const unsigned count = length - offset < kBytesPerLine ? length - offset : kBytesPerLine;
    writeLine(data + offset, offset, count, file);
  }
}
