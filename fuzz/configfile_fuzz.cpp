// Arbitrary settings-file contents through ConfigFile::load. The file is the
// only way in, so each input is written to one scratch file and loaded from
// there. Every key that comes out must be non-empty and free of white space,
// and no value may reach past its line, whatever the file held.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ConfigFile.h"

namespace {
const std::string& scratchFile() {
  static std::string name;
  if (name.empty()) {
    char pattern[] = "/tmp/configfile_fuzz_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) abort();
    close(fd);
    name = pattern;
    std::atexit([] { unlink(scratchFile().c_str()); });
  }
  return name;
}

bool hasWhiteSpace(const std::string& text) {
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  {
    std::ofstream out(scratchFile().c_str(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ConfigFile config;
  if (!config.load(scratchFile())) abort();
  ConfigFile::Settings settings;
  config.getAll(settings);
  for (const auto& setting : settings) {
    if (setting.first.empty() || hasWhiteSpace(setting.first)) abort();
    if (setting.second.find('\n') != std::string::npos) abort();
  }
  return 0;
}
