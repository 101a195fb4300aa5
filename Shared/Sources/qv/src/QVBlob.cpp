#include "QVBlob.h"

#include "FatalReport.h"
#include "QVBytes.h"

QVBlob::QVBlob(const std::string& hexValue, const std::string& name, int flags, unsigned minLen,
               unsigned maxBytes)
    : QVString(hexValue, name, flags, minLen, 2 * maxBytes) {}

// The text is read as consecutive two-digit hexadecimal numbers with blanks
// allowed between pairs.
unsigned QVBlob::get(char* p, unsigned n, unsigned offset) {
  ASSERT_VALID_PTR(p);
  return qvbytes::hexTextBytes(value_, offset, p, n);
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
  return QVString::set(qvbytes::hexText(p, n), true);
}

int QVBlob::set(unsigned char* p, unsigned n, unsigned index, unsigned offset) {
  ASSERT_VALID_PTR(p);
  ASSERT(index == 0);
  return set(p, n, offset);
}

unsigned QVBlob::size() const { return static_cast<unsigned>(value_.size()) / 2; }

unsigned QVBlob::maxSize() const { return maxLen_ / 2; }

QVType QVBlob::type() const { return QVTypeBlob; }
