// Binary data held as its hexadecimal text, two characters per byte. The
// string operations see and set the text itself; the byte operations encode
// and decode.
#pragma once

#include <string>

#include "QVHexBytes.h"
#include "QVString.h"

class QVBlob : public QVHexBytes<QVString> {
 public:
  // The text may hold at most 2 x maxBytes characters.
  QVBlob(const std::string& hexValue, const std::string& name, int flags, unsigned minLen,
         unsigned maxBytes);

  unsigned maxSize() const override;
  QVType type() const override;
};
