/*
 * Runs the CPU_ helpers on small inputs with known results: the masked string hash, the in-place
 * buffer alignment, the hex dump and the millisecond delays. The dump is written to an in-memory
 * stream so that whole lines can be compared. The delays are timed with the steady clock.
 */
#include "cpu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(Cpu, HashStringMasked) {
  struct Case {
    const char* text;
    int mask;
    int hash;
  };
  // A mask of 255 keeps the low byte, so different texts may share a value, as "Pandora" and
  // "Recently Played" both give 0x4A. A mask of -1 keeps all 32 bits, and the empty text then
  // shows the start value 5381.
  const Case cases[] = {
      {"abc", 255, 0x8B},       {"Pandora", 0xFF, 0x4A},
      {"TuneIn", 0xFF, 0xB8},   {"Search", 0xFF, 0xBB},
      {"Recently Played", 0xFF, 0x4A},
      {"", -1, 5381},
      {"\xFF", -1, 5381 * 33 + 255},  // bytes count as unsigned
      {"hello world, this is long", -1, 0x325FD211},  // wraps in 32 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPU_HashStringMasked(c.text, strlen(c.text), c.mask), c.hash) << c.text;
}

TEST(Cpu, AlignBufferMovesOddDataUpByOne) {
  // The alignment makes storage itself an even address, so storage + 1 is certain to be odd.
  alignas(4) unsigned char storage[8] = {0, 1, 2, 3, 4, 5, 6, 7};

  EXPECT_EQ(CPU_AlignBuffer(storage, 4), storage);
  EXPECT_EQ(0, memcmp(storage, "\0\1\2\3\4\5\6\7", 8));

  // The four bytes 1 2 3 4 move from offsets 1..4 to 2..5, so the caller's buffer needs one spare
  // byte behind the data.
  unsigned char* aligned = CPU_AlignBuffer(storage + 1, 4);
  EXPECT_EQ(aligned, storage + 2);
  EXPECT_EQ(0, memcmp(storage, "\0\1\1\2\3\4\6\7", 8));  // byte 5 overwritten, 6 and 7 kept
}

std::string dump(const unsigned char* data, const char* title, unsigned length) {
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  CPU_HexDump(data, title, length, file);
  // The stream sets text and size when it is flushed or closed, so the close must come before they
  // are read. The buffer is then the caller's to free.
  fclose(file);
  std::string result(text, size);
  free(text);
  return result;
}

TEST(Cpu, HexDumpLines) {
  unsigned char data[20];
  for (unsigned i = 0; i < sizeof data; ++i) data[i] = static_cast<unsigned char>(0x41 + i);
  data[1] = '\n';
  data[2] = 0x00;
  data[3] = 0xFF;

  // Each line is the 74-column buffer: hexadecimal from column 0, characters from 51.
  auto line = [](std::string hex, std::string chars) {
    hex.resize(51, ' ');
    return (hex + chars).append(74 - 51 - chars.size(), ' ') + "\n";
  };
  // The literal is split after \xFF because a hexadecimal escape would otherwise take in the E and
  // F that follow.
  const std::string full = line("0x0000   410a 00ff 4546 4748 494a 4b4c 4d4e 4f50 ", "A..\xFF" "EFGHIJKLMNOP");
  const std::string tail = line("0x0010   5152 5354 ", "QRST");
  EXPECT_EQ(full.find('A'), 51u);
  EXPECT_EQ(dump(data, "packet", sizeof data), "packet (20 bytes)\n" + full + tail);
  EXPECT_EQ(dump(data, "", 16), " (16 bytes)\n" + full);

  EXPECT_EQ(dump(data, "", 0), " (0 bytes)\n");
}

TEST(Cpu, DelayTakesTheMillisecondsModulo65536) {
  using std::chrono::milliseconds;
  auto start = std::chrono::steady_clock::now();
  CPU_Delay1Ms();
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(1));

  unsigned long requested = 65536 + 20;  // arrives as 20
  start = std::chrono::steady_clock::now();
  CPU_DelayMs(requested);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, milliseconds(20));
  // A delay of the full 65556 ms would overrun this limit, while the wide margin over 20 ms allows
  // for a busy machine.
  EXPECT_LT(elapsed, milliseconds(1000));
}

}  // namespace
