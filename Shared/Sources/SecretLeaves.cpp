/*
 * Turns a path into dotted text and looks for exactly that text in a fixed list; the answer picks
 * the mask or the plain value.
 */
#include "SecretLeaves.h"

#include <algorithm>

#include "SecretMask.h"

namespace SecretLeaves {

namespace {
std::string dotted(const PATH& path) {
  std::string text;
  // Levels past PATH_MAX_LEVELS are dropped; 6, 6, 7 gives "6.6.7", and no levels give empty text.
  for (unsigned i = 0; i < path.NumLevels && i < PATH_MAX_LEVELS; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(path.levels[i]);
  }
  return text;
}
}  // namespace

const std::vector<std::string>& paths() {
  static const std::vector<std::string> kPaths = {
      "6.3.7.8.0.1",  // service credentials, row 0: password
      "6.3.7.8.1.1",  // service credentials, row 1: password
      "6.3.7.8.2.1",  // AirPlay password
      "6.6.7.3.0.3",  // Wi-Fi profile: pass phrase
  };
  return kPaths;
}

bool contains(const std::string& dottedPath) {
  const std::vector<std::string>& all = paths();
  // Whole paths only: "6.6.7.3.0", the parent of a listed leaf, does not match.
  return std::find(all.begin(), all.end(), dottedPath) != all.end();
}

bool contains(const PATH& path) { return contains(dotted(path)); }

std::string shownWrite(const PATH& path, const std::string& value) {
  return contains(path) ? SecretMask::shown(value) : value;
}

}  // namespace SecretLeaves
