// Arbitrary files into the QFF image check. The expected product is the one
// the file names, so that inputs get past the product test; the section
// limits come from the last byte, so that store sizes are checked too. A
// good image must lie inside the file and leave a zero CRC residue.
#include <cstddef>
#include <cstdint>

#include "Crc32c.h"
#include "QffImage.h"
#include "UpdateStatus.h"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

uint32_t productNamed(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  const uint8_t* cursor = data + 6;
  return readU32(cursor);
}

QffSectionLimits limitsFrom(const uint8_t* data, size_t size) {
  QffSectionLimits limits = QFF_NO_LIMITS;
  if (size > 0 && (data[size - 1] & 1)) {
    for (uint32_t& limit : limits.maxSize) limit = data[size - 1];
  }
  return limits;
}

void checkGoodImage(const QffHeader& header, const uint8_t* data, size_t size,
                    const QffSectionLimits& limits) {
  require(header.numSections >= 1 && header.numSections <= QFF_MAX_SECTIONS);
  require(header.size[0] >= QFF_CRC_SIZE);
  uint32_t crc = CRC32C_INITIAL;
  for (uint32_t s = header.numSections; s-- > 0;) {
    require(uint64_t{header.offset[s]} + header.size[s] <= size);
    require(header.size[s] <= limits.maxSize[s]);
    crc = crc32cUpdate(data + header.offset[s], header.size[s], crc);
  }
  require(crc == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    crc32cInitTable();
    STATUS_Init(false, 0, 0, 1, 55, nullptr);
    return true;
  }();
  (void)started;
  QffHeader header{};
  QffSectionLimits limits = limitsFrom(data, size);
  int32_t result = parseQffImage(header, data, size, productNamed(data, size), limits);
  if (result == QFF_IMAGE_GOOD) checkGoodImage(header, data, size, limits);
  return 0;
}
