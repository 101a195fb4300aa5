// Byte codings shared by the variables' raw byte access.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

#include "StringUtils.h"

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

// Two lower-case hexadecimal digits per byte, leading zero kept, no
// separators.
inline std::string hexText(const unsigned char* p, unsigned n) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * static_cast<std::string::size_type>(n));
  for (unsigned i = 0; i < n; ++i) {
    text += digits[p[i] >> 4];
    text += digits[p[i] & 0x0f];
  }
  return text;
}

// Decodes up to n bytes of hexadecimal text from byte offset into p, at most
// the bytes that remain after offset (two characters a byte); returns how many
// it delivered. Blanks between pairs are skipped. The text is not checked when
// it is stored, so decoding stops at the first pair that is not hexadecimal or
// at the end of the text.
inline unsigned hexTextBytes(const std::string& text, unsigned offset, char* p, unsigned n) {
  unsigned size = static_cast<unsigned>(text.size() / 2);
  unsigned available = offset < size ? size - offset : 0;
  unsigned count = n < available ? n : available;
  std::string::size_type position = 2 * static_cast<std::string::size_type>(offset);
  unsigned delivered = 0;
  while (delivered < count) {
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
      ++position;
    }
    if (position + 1 >= text.size()) break;
    int high = StringUtils::hexDigitValue(text[position]);
    int low = StringUtils::hexDigitValue(text[position + 1]);
    if (high < 0 || low < 0) break;
    p[delivered++] = static_cast<char>(high * 16 + low);
    position += 2;
  }
  return delivered;
}

}  // namespace qvbytes
