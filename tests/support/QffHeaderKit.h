// The header of a product's image as the update job is given it, for the
// job's tests and its fuzz target: two sections laid out one after the other
// from the start of the image.
#pragma once

#include <cstdint>

#include "QffImage.h"

namespace qff {

inline QffHeader twoSectionHeader(uint32_t productId, uint32_t size0, uint32_t size1) {
  QffHeader header{};
  header.formatId = QFF_FORMAT_ID;
  header.magic = QFF_MAGIC;
  header.productId = productId;
  header.numSections = 2;
  header.offset[0] = 0;
  header.size[0] = size0;
  header.offset[1] = size0;
  header.size[1] = size1;
  return header;
}

}  // namespace qff
