#include "QVBlob.h"

#include <cctype>

#include "FatalReport.h"

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

QVBlob::QVBlob(const std::string& hexValue, const std::string& name, int flags, unsigned minLen,
               unsigned maxBytes)
    : QVString(hexValue, name, flags, minLen, 2 * maxBytes) {}

// The text is read as consecutive two-digit hexadecimal numbers with blanks
// allowed between pairs. It is not checked when set as a string, so decoding
// stops at the first pair that is not hexadecimal or at the end of the text.
unsigned QVBlob::get(char* p, unsigned n, unsigned offset) {
  ASSERT_VALID_PTR(p);
  unsigned available = offset < size() ? size() - offset : 0;
  unsigned count = n < available ? n : available;
  std::string::size_type position = 2 * static_cast<std::string::size_type>(offset);
  unsigned delivered = 0;
  while (delivered < count) {
    while (position < value_.size() && isBlank(value_[position])) ++position;
    if (position + 1 >= value_.size()) break;
    int high = hexDigit(value_[position]);
    int low = hexDigit(value_[position + 1]);
    if (high < 0 || low < 0) break;
    p[delivered++] = static_cast<char>(high * 16 + low);
    position += 2;
  }
  return delivered;
}

unsigned QVBlob::get(char* p, unsigned n, unsigned index, unsigned offset) {
  ASSERT_VALID_PTR(p);
  ASSERT(index == 0);
  return get(p, n, offset);
}

// n and offset come from bus frames: an empty write or one at an offset is
// rejected.
int QVBlob::set(unsigned char* p, unsigned n, unsigned offset) {
  ASSERT_VALID_PTR(p);
  if (n == 0 || offset != 0) return -1;
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * static_cast<std::string::size_type>(n));
  for (unsigned i = 0; i < n; ++i) {
    text += digits[p[i] >> 4];
    text += digits[p[i] & 0x0f];
  }
  return QVString::set(text, true);
}

int QVBlob::set(unsigned char* p, unsigned n, unsigned index, unsigned offset) {
  ASSERT_VALID_PTR(p);
  ASSERT(index == 0);
  return set(p, n, offset);
}

unsigned QVBlob::size() const { return static_cast<unsigned>(value_.size()) / 2; }

unsigned QVBlob::maxSize() const { return maxLen_ / 2; }

QVType QVBlob::type() const { return QVTypeBlob; }
