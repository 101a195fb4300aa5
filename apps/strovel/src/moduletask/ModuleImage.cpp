/*
 * Builds an image's version text from fields at fixed offsets in its header, once the magic has
 * matched. No length is passed in, so the caller must hand over the complete header.
 */
#include "ModuleImage.h"

#include <cstring>

namespace ModuleImage {

namespace {

constexpr size_t kMagicSize = 4;
constexpr size_t kTextPart1 = 8;
constexpr size_t kTextPart1Size = 8;
constexpr size_t kTextPart2 = 16;
constexpr size_t kTextPart2Size = 4;
constexpr size_t kNumber32 = 24;
constexpr size_t kNumber16 = 28;

// A fixed-size text field, without the zero bytes that pad a shorter text.
std::string textField(const uint8_t* at, size_t size) {
  const void* end = std::memchr(at, '\0', size);
  const size_t length = end == nullptr ? size : static_cast<const uint8_t*>(end) - at;
  return std::string(reinterpret_cast<const char*>(at), length);
}

// Folds in the highest-indexed byte first, so the bytes 34 12 give 0x1234 on a host of either byte
// order.
uint32_t littleEndian(const uint8_t* at, size_t size) {
  uint32_t value = 0;
  for (size_t i = size; i > 0; --i) value = (value << 8) | at[i - 1];
  return value;
}

}  // namespace

bool versionText(const uint8_t* header, Kind kind, const std::string& file, std::string& version,
                 std::string& error) {
  if (std::memcmp(header, kMagic, kMagicSize) != 0) {
    error = "Invalid file type [" + std::string(reinterpret_cast<const char*>(header), kMagicSize) +
            "] for " + file;
    return false;
  }
  version = textField(header + kTextPart1, kTextPart1Size) +
            textField(header + kTextPart2, kTextPart2Size);
  if (kind == Application) {
    const auto build = static_cast<uint16_t>(littleEndian(header + kNumber16, 2));
    // Signed on purpose of the text: the bytes ff ff ff ff are appended as "-1".
    const auto stamp = static_cast<int32_t>(littleEndian(header + kNumber32, 4));
    // No separator is added, so numbers 12 and 345 append "12345".
    version += std::to_string(build) + std::to_string(stamp);
  }
  return true;
}

}  // namespace ModuleImage
