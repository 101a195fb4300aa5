// Helpers of the tree and store tests: a private folder per test, the
// program's handler installer as a counter, and recording observers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QVBase.h"
#include "QVObserver.h"

// A fresh folder under the temporary directory, removed with its content.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvtreeXXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    path_ = buffer.data();
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& name) {
  std::ifstream in(name.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& name, const std::string& content) {
  std::ofstream out(name.c_str(), std::ios::binary | std::ios::trunc);
  out << content;
}

inline bool fileExists(const std::string& name) { return std::filesystem::exists(name); }

// Remembers every notification as "name:value" (or "name:error"), and every
// removal as "name:removed", in one log shared by several observers.
class LoggingObserver : public QVObserver {
 public:
  LoggingObserver(const std::string& name, std::vector<std::string>& log)
      : QVObserver(name), log_(log) {}
  void notify(QVBase& variable) override {
    int value = 0;
    if (variable.err() != 0 || variable.type() != QVTypeInteger || variable.get(value) != 0) {
      log_.push_back(name() + ":error");
    } else {
      log_.push_back(name() + ":" + std::to_string(value));
    }
  }
  void notifyRemove() override { log_.push_back(name() + ":removed"); }

 private:
  std::vector<std::string>& log_;
};
