/*
 * Checks a whole firmware image in memory and hands back its header only when everything holds.
 * parseQffImage reads the fixed fields and the table into a local header through one advancing
 * cursor, and the range checks come before a section byte is touched. The CRC then runs through
 * the sections as one continuous register, with progress going to STATUS_Event.
 */
#include "QffImage.h"

#include <algorithm>

#include "Crc32c.h"
#include "UpdateStatus.h"

namespace {

bool headerMatches(const QffHeader& header, uint32_t expectedProductId) {
  return header.formatId == QFF_FORMAT_ID && header.magic == QFF_MAGIC &&
         header.productId == expectedProductId;
}

// Every section inside the file and within its store; section 0 long enough
// for the CRC.
bool sectionsFit(const QffHeader& header, size_t imageSize, const QffSectionLimits& limits) {
  for (uint32_t i = 0; i < header.numSections; ++i) {
    // The sum is taken in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits
    // and pass.
    uint64_t end = uint64_t{header.offset[i]} + header.size[i];
    if (end > imageSize || header.size[i] > limits.maxSize[i]) return false;
  }
  return header.numSections == 0 || header.size[0] >= QFF_CRC_SIZE;
}

// The register over one section, chunk by chunk, with its progress reports.
uint32_t crcOverSection(const uint8_t* image, const QffHeader& header, uint32_t section,
                        uint32_t crc) {
  uint32_t size = header.size[section];
  const uint8_t* data = image + header.offset[section];
  STATUS_Event(STATUS_CRC_START, static_cast<int>(section));
  for (uint32_t done = 0; done < size;) {
    uint32_t chunk = std::min(size - done, QFF_CRC_CHUNK);
    // Reported before the chunk is added: a section of 0x18000 bytes gives 0 and then 66. An empty
    // section skips the loop, so nothing divides by zero.
    STATUS_Event(STATUS_CRC_PERCENT, static_cast<int>(uint64_t{done} * 100 / size));
    crc = crc32cUpdate(data + done, chunk, crc);
    done += chunk;
  }
  STATUS_Event(STATUS_CRC_DONE, static_cast<int>(section));
  return crc;
}

}  // namespace

uint16_t readU16(const uint8_t*& cursor) {
  uint16_t value = static_cast<uint16_t>(cursor[0] | cursor[1] << 8);
  cursor += 2;
  return value;
}

uint32_t readU32(const uint8_t*& cursor) {
  uint32_t value = uint32_t{cursor[0]} | uint32_t{cursor[1]} << 8 | uint32_t{cursor[2]} << 16 |
                   uint32_t{cursor[3]} << 24;
  cursor += 4;
  return value;
}

int32_t parseQffImage(QffHeader& header, const uint8_t* image, size_t imageSize,
                      uint32_t expectedProductId, const QffSectionLimits& limits) {
  if (image == nullptr || imageSize < QFF_HEADER_SIZE) return QFF_IMAGE_REFUSED;
  QffHeader read{};
  const uint8_t* cursor = image;
  read.formatId = readU16(cursor);
  read.magic = readU32(cursor);
  read.productId = readU32(cursor);
  read.numSections = readU32(cursor);
  if (!headerMatches(read, expectedProductId)) return QFF_IMAGE_REFUSED;
  // The count is bounded first, so the product stays small and the table loop below cannot run
  // past the header's arrays.
  if (read.numSections > QFF_MAX_SECTIONS ||
      read.numSections * QFF_TABLE_ENTRY_SIZE > imageSize - QFF_HEADER_SIZE) {
    return QFF_IMAGE_REFUSED;
  }
  for (uint32_t i = 0; i < read.numSections; ++i) {
    read.offset[i] = readU32(cursor);
    read.size[i] = readU32(cursor);
  }
  if (!sectionsFit(read, imageSize, limits)) return QFF_IMAGE_REFUSED;

  STATUS_Event(STATUS_SECTION_COUNT, static_cast<int>(read.numSections));
  // Highest section first: the CRC stored at the end of section 0 comes last.
  uint32_t crc = CRC32C_INITIAL;
  // The test comes before the decrement: three sections run as 2, 1, 0, and the unsigned index
  // never wraps inside the body.
  for (uint32_t section = read.numSections; section-- > 0;) {
    crc = crcOverSection(image, read, section, crc);
  }
  if (crc != 0) return static_cast<int32_t>(crc);
  header = read;
  return QFF_IMAGE_GOOD;
}
