// QFF keypad firmware images: the header with its section table, and the
// check of a whole image file held in memory. All numbers in the file are
// little-endian and unaligned.
//
//   offset 0   u16  format id (QFF_FORMAT_ID)
//          2   u32  magic (QFF_MAGIC)
//          6   u32  product id
//         10   u32  section count n (at most QFF_MAX_SECTIONS)
//         14   n x {u32 offset, u32 size}: section i anywhere in the file
//
// Section i is the firmware of flash store i. The last four bytes of section
// 0 hold the CRC-32C register after sections n-1 .. 1 and the rest of section
// 0, so the register over all sections ends at 0.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int QFF_MAX_SECTIONS = 6;
constexpr uint16_t QFF_FORMAT_ID = 2;
constexpr uint32_t QFF_MAGIC = 0x08675309;
constexpr size_t QFF_HEADER_SIZE = 14;
constexpr size_t QFF_TABLE_ENTRY_SIZE = 8;
constexpr size_t QFF_CRC_SIZE = 4;
// The CRC runs over at most this many bytes between two progress reports.
constexpr uint32_t QFF_CRC_CHUNK = 0x10000;

// Results of parseQffImage. Any other value is the nonzero CRC residue.
constexpr int32_t QFF_IMAGE_GOOD = 0;
constexpr int32_t QFF_IMAGE_REFUSED = -1;

struct QffHeader {
  uint16_t formatId;
  uint32_t magic;
  uint32_t productId;
  uint32_t numSections;
  uint32_t offset[QFF_MAX_SECTIONS];  // index = section number
  uint32_t size[QFF_MAX_SECTIONS];
};

// Largest size of each section: the capacity of the flash store it is
// written to. A section the product does not write has no limit.
constexpr uint32_t QFF_NO_SIZE_LIMIT = 0xFFFFFFFF;
struct QffSectionLimits {
  uint32_t maxSize[QFF_MAX_SECTIONS];
};
constexpr QffSectionLimits QFF_NO_LIMITS = {{QFF_NO_SIZE_LIMIT, QFF_NO_SIZE_LIMIT,
                                             QFF_NO_SIZE_LIMIT, QFF_NO_SIZE_LIMIT,
                                             QFF_NO_SIZE_LIMIT, QFF_NO_SIZE_LIMIT}};

// Read a value at the cursor and move the cursor past it.
uint16_t readU16(const uint8_t*& cursor);
uint32_t readU32(const uint8_t*& cursor);

// Checks the image of imageSize bytes against the expected product and fills
// header when it is good (QFF_IMAGE_GOOD); otherwise header is untouched.
// QFF_IMAGE_REFUSED: format id, magic or product do not match, or the header
// breaks the layout (more than QFF_MAX_SECTIONS sections, a header, table or
// section past the end of the file, section 0 too short to hold the CRC, a
// section over its limit); then nothing is reported. Otherwise the section
// count and the CRC progress go to STATUS_Event, and a nonzero result is the
// CRC residue (0xFFFFFFFF, as after an image without sections, reads as
// QFF_IMAGE_REFUSED). Callers treat every nonzero result as a failed check.
int32_t parseQffImage(QffHeader& header, const uint8_t* image, size_t imageSize,
                      uint32_t expectedProductId, const QffSectionLimits& limits = QFF_NO_LIMITS);
