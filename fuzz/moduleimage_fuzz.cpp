// Arbitrary module firmware image headers through the version reader, as the
// pre-update run meets them on flash. A header with the magic must give a
// version text of both kinds (the boot loader's at most 12 characters, and
// the application's starting with it); any other header only an error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ModuleImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < ModuleImage::kHeaderSize) return 0;
  std::string bootLoader, application, error;
  const bool image =
      ModuleImage::versionText(data, ModuleImage::BootLoader, "bsl.bcd", bootLoader, error);
  const bool same =
      ModuleImage::versionText(data, ModuleImage::Application, "app.bcd", application, error);
  if (image != same) abort();
  if (!image) {
    if (error.empty()) abort();
    return 0;
  }
  if (bootLoader.size() > 12 || application.compare(0, bootLoader.size(), bootLoader) != 0) abort();
  return 0;
}
