// The header of a streaming-module firmware image file on flash: the first
// 32 bytes carry a magic and the pieces of the image's version text, which
// the pre-update run compares with what the module reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ModuleImage {

// Which image a file holds; the kinds build their version texts differently.
enum Kind : int {
  Application = 0,
  BootLoader = 1,
};

constexpr size_t kHeaderSize = 32;
constexpr const char* kMagic = "bCoD";

constexpr const char* kBootLoaderFile = "/opt/halvaine/images/bc/bsl.bcd";
constexpr const char* kApplicationFile = "/opt/halvaine/images/bc/app.bcd";

// The version text of a header of kHeaderSize bytes: the boot loader's is the
// two text fields (12 characters), the application's adds the 16-bit and then
// the 32-bit number in decimal. A text field ends early at a zero byte. False,
// with error naming the four magic bytes and the file, when the magic is
// wrong.
bool versionText(const uint8_t* header, Kind kind, const std::string& file, std::string& version,
                 std::string& error);

}  // namespace ModuleImage
