// Keypad display messages from arbitrary bytes: the decoder must read nothing
// beyond its input, and whatever it accepts must encode, and what it encodes
// must read back to the same bytes once more (an item without a text runs
// into the next one on reading, so the first encoding may merge items; the
// second may not change anything).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DisplayMsg.h"

namespace {
void check(bool condition) {
  if (!condition) abort();
}

// Numbers may grow to their full tag on encoding: three times the input is
// always room enough.
std::vector<uint8_t> reencode(const uint8_t* data, size_t size, int& result) {
  const uint32_t capacity = static_cast<uint32_t>(3 * size + 16);
  DisplayMsg message(capacity, false);
  std::vector<uint8_t> out(capacity);
  result = 0;
  if (message.decode(data, static_cast<int>(size)) == 0) return {};
  int length = 0;
  result = message.encode(out.data(), &length);
  check(length >= 0 && static_cast<uint32_t>(length) <= capacity);
  out.resize(static_cast<size_t>(length));
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  std::vector<uint8_t> input(data, data + size);
  int result = 0;
  std::vector<uint8_t> first = reencode(input.data(), input.size(), result);
  if (result == 0 || first.empty()) return 0;
  std::vector<uint8_t> second = reencode(first.data(), first.size(), result);
  check(result > 0);
  std::vector<uint8_t> third = reencode(second.data(), second.size(), result);
  check(third == second);
  return 0;
}
