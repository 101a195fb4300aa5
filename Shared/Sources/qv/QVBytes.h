// Byte codings shared by the variables' raw byte access.
#pragma once

#include <cstring>
#include <string>

namespace qvbytes {

// n bytes, little-endian, zero-extended; n is at most four.
inline unsigned littleEndianValue(const unsigned char* p, unsigned n) {
  unsigned value = 0;
  for (unsigned i = 0; i < n; ++i) value |= static_cast<unsigned>(p[i]) << (8 * i);
  return value;
}

// Byte offset of a value in little-endian order; bytes past four are zero.
inline char littleEndianByte(unsigned value, unsigned offset) {
  return offset < sizeof(unsigned) ? static_cast<char>((value >> (8 * offset)) & 0xff) : 0;
}

// The first n bytes as text, cut at the first zero byte.
inline std::string textUpToZero(const unsigned char* p, unsigned n) {
  const char* text = reinterpret_cast<const char*>(p);
  const void* zero = std::memchr(text, 0, n);
  return std::string(text,
                     zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : n);
}

}  // namespace qvbytes
