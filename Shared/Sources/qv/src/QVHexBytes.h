// Byte access of a text variable that holds binary data as its hexadecimal
// text, two characters per byte (local and remote blobs). The string
// operations stay those of Text; the byte operations encode and decode.
#pragma once

#include "FatalReport.h"
#include "QVBytes.h"
#include "QVString.h"

template <class Text>
class QVHexBytes : public Text {
 public:
  using Text::Text;
  using Text::get;
  using Text::set;
  using Text::size;

  // Decodes up to n bytes from byte offset, at most those that remain, and
  // returns how many it delivered. Blanks between pairs are skipped; decoding
  // stops at a pair that is not hexadecimal.
  unsigned get(char* p, unsigned n, unsigned offset) override {
    ASSERT_VALID_PTR(p);
    return qvbytes::hexTextBytes(this->value_, offset, p, n);
  }
  unsigned get(char* p, unsigned n, unsigned index, unsigned offset) override {
    ASSERT_VALID_PTR(p);
    ASSERT(index == 0);
    return get(p, n, offset);
  }
  // Encodes the bytes and stores the text with a checked string set of the
  // local text (a remote blob sends nothing). n and offset come from bus
  // frames: an empty write or one at an offset is rejected.
  int set(unsigned char* p, unsigned n, unsigned offset) override {
    ASSERT_VALID_PTR(p);
    if (n == 0 || offset != 0) return QV_REJECTED;
    return QVString::set(qvbytes::hexText(p, n), true);
  }
  int set(unsigned char* p, unsigned n, unsigned index, unsigned offset) override {
    ASSERT_VALID_PTR(p);
    ASSERT(index == 0);
    return set(p, n, offset);
  }
  // The number of bytes the text holds.
  unsigned size() const override { return static_cast<unsigned>(this->value_.size()) / 2; }
};
