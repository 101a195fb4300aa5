// A small settings file of key=value lines.
//
// One setting per line. Empty lines, lines without "=" and lines starting
// with "#" are skipped. The key is the text before the first "=" with every
// white-space byte removed; the value is everything after it, unchanged.
// A later line with the same key replaces the earlier value.
#pragma once

#include <map>
#include <string>

class ConfigFile {
 public:
  using Settings = std::map<std::string, std::string>;

  ConfigFile() = default;

  // Replaces the settings with those of the file. False when the file cannot
  // be opened or read; the settings are then empty.
  bool load(const std::string& fileName);

  // Replaces the caller's map with a copy of the settings.
  void getAll(Settings& settings) const;

 private:
  void apply(const std::string& line);

  Settings settings_;
  Settings defaults_;
};
