// Arbitrary dotted text through the path parser, and arbitrary valid path
// records through the text form and back. Text commands and saved files hand
// outside text to the parser, so it must hold for any bytes: never more than
// 20 levels, and the text form of every path must parse back to that path.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QVPath.h"

namespace {
void check(bool condition) {
  if (!condition) abort();
}

// Properties every path has, whatever it came from.
void checkPath(const QVPath& path) {
  check(path.depth() <= PATH_MAX_LEVELS);

  const std::string text = path.str();
  check(QVPath(text) == path);
  check(QVPath(text.c_str()) == path);

  // A wildcard between two levels is exactly what the text shows as ".255.".
  check(path.pathIndexed() == (text.find(".255.") != std::string::npos));

  PATH record;
  path.getPath(record);
  check(!(path != record));
  unsigned char slots[PATH_MAX_LEVELS];
  check(path.nodeIndices(slots) == path.depth());
  for (unsigned i = 0; i < path.depth(); ++i) {
    check(slots[i] == static_cast<unsigned char>(record.levels[i] + 1));
  }
}

// The parser makes one level per "."-separated token, up to 20; a text with
// more tokens keeps 20 levels and ends on the invalid level.
void checkParsedText(const std::string& text) {
  QVPath path(text);
  checkPath(path);
  if (text.empty()) {
    check(path.depth() == 0);
    return;
  }
  const size_t tokens = std::count(text.begin(), text.end(), '.') + 1;
  check(path.depth() == std::min<size_t>(tokens, PATH_MAX_LEVELS));
  PATH record;
  path.getPath(record);
  if (tokens > PATH_MAX_LEVELS) {
    check(!path.isValid());
    check(record.levels[PATH_MAX_LEVELS - 1] == PATH_LEVEL_INVALID);
  }

  // Appending text parses it onto the levels already there (a C string ends
  // at its first zero byte).
  const std::string upToZero(text.c_str());
  QVPath longer(path);
  longer.append(upToZero.c_str());
  checkPath(longer);
  check(longer.depth() == std::min<size_t>(path.depth() + QVPath(upToZero).depth(), PATH_MAX_LEVELS));
}

// A valid record from the bytes: a count, then levels folded into 0..250 or 255.
void checkValidRecord(const uint8_t* data, size_t size) {
  if (size == 0) return;
  PATH record{};
  record.NumLevels = static_cast<uint8_t>(std::min<size_t>(data[0] % (PATH_MAX_LEVELS + 1), size - 1));
  for (unsigned i = 0; i < record.NumLevels; ++i) {
    uint8_t level = data[i + 1];
    record.levels[i] = level > PATH_LEVEL_MAX ? PATH_LEVEL_WILDCARD : level;
  }
  QVPath path(record);
  check(path.isValid());
  checkPath(path);

  // Concatenation with itself never grows past 20 levels.
  QVPath doubled(path, path);
  check(doubled.depth() == std::min<unsigned>(2 * path.depth(), PATH_MAX_LEVELS));
  checkPath(doubled);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkParsedText(text);
  // The C-string constructor stops at the first zero byte.
  const std::string upToZero(text.c_str());
  check(QVPath(upToZero.c_str()) == QVPath(upToZero));
  checkValidRecord(data, size);
  return 0;
}
