/*
 * Builds firmware images in memory, with a checksum computed here. Builder only gathers settings
 * and sections; build() does the work on copies, so one Builder can build repeatedly. It seals
 * section 0 first, then writes the header and the data, and fills the table last, once the offsets
 * are known.
 */
#include "QffTestKit.h"

#include <fstream>

namespace qff {

namespace {
constexpr uint32_t kReflectedPolynomial = 0x82F63B78;
constexpr uint32_t kInitialRegister = 0xFFFFFFFF;
constexpr size_t kCrcSize = 4;
}  // namespace

// Takes and returns the raw register, so a run over several buffers is chained by passing each
// result into the next call.
uint32_t crc32c(uint32_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kReflectedPolynomial : 0);
  }
  return crc;
}

Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // The i >> 8 term keeps the pattern from repeating every 256 bytes: seed 1 gives 31 at index 0
  // and 32 at index 256.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return bytes;
}

// at() throws when the field would pass the end of the buffer; the buffer never grows here.
void putU16(Bytes& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value);
  bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void putU32(Bytes& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

Builder& Builder::section(Bytes data) {
  sections_.push_back(std::move(data));
  return *this;
}

Builder& Builder::formatId(uint16_t value) {
  formatId_ = value;
  return *this;
}

Builder& Builder::magic(uint32_t value) {
  magic_ = value;
  return *this;
}

Builder& Builder::reversedLayout() {
  reversed_ = true;
  return *this;
}

Builder& Builder::gap(size_t bytes) {
  gap_ = bytes;
  return *this;
}

Image Builder::build() const {
  Image image;
  image.sections = sections_;
  size_t count = sections_.size();
  // Section 0 carries the register over sections n-1 .. 1 and its own bytes
  // before the CRC.
  uint32_t crc = kInitialRegister;
  // The decrement happens in the test, so three sections are visited as 2, 1, and section 0 is
  // left for below.
  for (size_t s = count; s-- > 1;) crc = crc32c(crc, sections_[s].data(), sections_[s].size());
  // A section 0 too short for the CRC is stored unchanged, and storedCrc stays 0.
  if (count > 0 && sections_[0].size() >= kCrcSize) {
    Bytes& first = image.sections[0];
    crc = crc32c(crc, first.data(), first.size() - kCrcSize);
    putU32(first, first.size() - kCrcSize, crc);
    image.storedCrc = crc;
  }

  // The entry one past the last marks the end of the table: two sections give 14 + 2 * 8 = 30
  // bytes.
  image.file.assign(tableEntryAt(count), 0);
  putU16(image.file, 0, formatId_);
  putU32(image.file, 2, magic_);
  putU32(image.file, 6, productId_);
  putU32(image.file, 10, static_cast<uint32_t>(count));
  image.offsets.assign(count, 0);
  for (size_t n = 0; n < count; ++n) {
    size_t s = reversed_ ? count - 1 - n : n;
    image.file.insert(image.file.end(), gap_, 0xA5);
    // Taken after the filler, so the offset points at the data itself. Indexing by s keeps the
    // table in section order even when the layout is reversed.
    image.offsets[s] = static_cast<uint32_t>(image.file.size());
    image.file.insert(image.file.end(), image.sections[s].begin(), image.sections[s].end());
  }
  for (size_t s = 0; s < count; ++s) {
    putU32(image.file, tableEntryAt(s), image.offsets[s]);
    putU32(image.file, tableEntryAt(s) + 4, static_cast<uint32_t>(image.sections[s].size()));
  }
  return image;
}

Image productImage(uint32_t productId, std::vector<size_t> sectionSizes) {
  Builder builder(productId);
  for (size_t s = 0; s < sectionSizes.size(); ++s) {
    builder.section(pattern(sectionSizes[s], static_cast<uint8_t>(s)));
  }
  return builder.build();
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace qff
