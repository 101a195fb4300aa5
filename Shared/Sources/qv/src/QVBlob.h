// Binary data held as its hexadecimal text, two characters per byte. The
// string operations see and set the text itself; the byte operations encode
// and decode.
#pragma once

#include <string>

#include "QVString.h"

class QVBlob : public QVString {
 public:
  // The text may hold at most 2 x maxBytes characters.
  QVBlob(const std::string& hexValue, const std::string& name, int flags, unsigned minLen,
         unsigned maxBytes);

  using QVString::get;
  using QVString::set;
  using QVString::size;

  // Decodes up to n bytes from byte offset; returns how many it delivered.
  unsigned get(char* p, unsigned n, unsigned offset) override;
  unsigned get(char* p, unsigned n, unsigned index, unsigned offset) override;
  // Encodes the bytes and stores the text with a checked string set.
  int set(unsigned char* p, unsigned n, unsigned offset) override;
  int set(unsigned char* p, unsigned n, unsigned index, unsigned offset) override;
  unsigned size() const override;
  unsigned maxSize() const override;
  QVType type() const override;
};
