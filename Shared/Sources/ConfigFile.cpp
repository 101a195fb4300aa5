#include "ConfigFile.h"

#include <fstream>

#include "StringUtils.h"

bool ConfigFile::load(const std::string& fileName) {
  settings_ = defaults_;
  std::ifstream file(fileName);
  if (!file.is_open()) return false;
  std::string line;
  while (std::getline(file, line)) apply(line);
  // A read error (a name that opens but is not a readable file, a failing
  // device) is not an empty file: the caller gets a failure and no settings
  // rather than a part of them taken for the whole.
  if (file.bad()) {
    settings_ = defaults_;
    return false;
  }
  return true;
}

void ConfigFile::getAll(Settings& settings) const { settings = settings_; }

void ConfigFile::apply(const std::string& line) {
  if (line.empty() || line[0] == '#') return;
  const size_t separator = line.find('=');
  if (separator == std::string::npos) return;
  std::string key = line.substr(0, separator);
  StringUtils::removeWhitespace(key);
  if (key.empty()) return;
  settings_[key] = line.substr(separator + 1);
}
