// Regular-expression edits and checks that tests make on captured text.
// std::regex is slow to compile: kept out of the headers that many test
// files include, it is compiled once instead of in each of them.
#pragma once

#include <string>

// text with every match of pattern (ECMAScript) replaced by replacement,
// which may name groups ($1); with multiline, ^ matches at every line start.
std::string replaceMatches(const std::string& text, const std::string& pattern,
                           const std::string& replacement, bool multiline = false);

// Whether pattern matches the whole of text.
bool matchesWhole(const std::string& text, const std::string& pattern);
