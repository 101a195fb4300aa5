/*
 * Compiles the pattern anew on every call and leaves the matching to std::regex; a malformed
 * pattern throws std::regex_error into the calling test.
 */
#include "TextPatterns.h"

#include <regex>

std::string replaceMatches(const std::string& text, const std::string& pattern,
                           const std::string& replacement, bool multiline) {
  auto flags = std::regex::ECMAScript;
  if (multiline) flags |= std::regex::multiline;
  return std::regex_replace(text, std::regex(pattern, flags), replacement);
}

bool matchesWhole(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}
