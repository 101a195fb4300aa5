// QFF keypad firmware images for tests and fuzz seeds, written from the file
// layout with a CRC-32C of their own (bit by bit), apart from the updater's
// reader, so the reader is checked against a second writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qff {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kFormatId = 2;
constexpr uint32_t kMagic = 0x08675309;
constexpr size_t kHeaderSize = 14;
constexpr size_t kTableEntrySize = 8;

// File offset of the section table entry of section i: u32 offset, u32 size.
constexpr size_t tableEntryAt(size_t section) { return kHeaderSize + kTableEntrySize * section; }

// CRC-32C register (reflected, no final XOR) over bytes, bit by bit.
uint32_t crc32c(uint32_t crc, const uint8_t* data, size_t length);

// size bytes of a pattern that differs between seeds and along the section.
Bytes pattern(size_t size, uint8_t seed);

// Little-endian numbers into a buffer.
void putU16(Bytes& bytes, size_t at, uint16_t value);
void putU32(Bytes& bytes, size_t at, uint32_t value);

// A built image: the whole file, and each section as it is stored there
// (section 0 ends with the CRC).
struct Image {
  Bytes file;
  std::vector<Bytes> sections;
  std::vector<uint32_t> offsets;
  uint32_t storedCrc = 0;
};

class Builder {
 public:
  explicit Builder(uint32_t productId) : productId_(productId) {}
  // Adds the next section. Section 0's last four bytes are replaced by the
  // CRC when the image is built, so it needs at least four bytes.
  Builder& section(Bytes data);
  // Header fields other than the ones an image of the product carries.
  Builder& formatId(uint16_t value);
  Builder& magic(uint32_t value);
  // Lays the section data out from the last section to the first.
  Builder& reversedLayout();
  // Leaves this many unused bytes between the table and the data and
  // between sections.
  Builder& gap(size_t bytes);

  Image build() const;

 private:
  uint32_t productId_;
  uint16_t formatId_ = kFormatId;
  uint32_t magic_ = kMagic;
  bool reversed_ = false;
  size_t gap_ = 0;
  std::vector<Bytes> sections_;
};

// A good image of the product with sections of the given sizes, each filled
// with the pattern seeded by its index.
Image productImage(uint32_t productId, std::vector<size_t> sectionSizes);

// Writes the bytes to a file; true on success.
bool writeFile(const std::string& path, const Bytes& bytes);

}  // namespace qff
