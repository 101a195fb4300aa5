#include "QVGpioReg.h"

#include <cstdlib>
#include <fstream>

#include "DevicePath.h"

namespace {
// The first word of a sysfs file; false when it cannot be opened.
bool readWord(const std::string& path, std::string& word) {
  std::ifstream file(path);
  if (!file) return false;
  word.clear();
  file >> word;
  return true;
}
}  // namespace

QVGpioReg::QVGpioReg(const std::string& pathPrefix, int firstGpio, int gpioCount,
                     const std::string& name, int flags)
    : QVInteger(-1, name, flags, 4, 0, 0x7FFFFFFF),
      gpioError_(false),
      pathPrefix_(devicePath(pathPrefix)),
      firstGpio_(firstGpio),
      gpioCount_(gpioCount) {
  for (int k = 0; k < gpioCount_; ++k) {
    valuePaths_.push_back(pathPrefix_ + std::to_string(firstGpio_ + k));
  }
  // Every line must share the first line's direction, and only a single line
  // can be an output.
  for (std::size_t k = 0; k < valuePaths_.size(); ++k) {
    std::string word;
    if (!readWord(valuePaths_[k] + "/direction", word)) {
      gpioError_ = true;
      return;
    }
    if (k == 0) {
      direction_ = word;
      if (direction_ == "out" && gpioCount_ != 1) {
        gpioError_ = true;
        return;
      }
    } else if (word != direction_) {
      gpioError_ = true;
      return;
    }
  }
  for (std::string& path : valuePaths_) path += "/value";
}

QVGpioReg::~QVGpioReg() {}

QVError QVGpioReg::init(QVBase&) {
  if (gpioError_) return QV_NOT_AVAILABLE;
  checkGet();
  return QV_OK;
}

QVError QVGpioReg::get(int& value) {
  if (gpioError_) return QV_NOT_AVAILABLE;
  return QVInteger::get(value);
}

// The level is written even when it is already that; a write the kernel
// refuses is reported as a failure.
int QVGpioReg::set(int value, bool) {
  if (gpioError_ || direction_ != "out" || (value != 0 && value != 1)) return QV_REJECTED;
  std::ofstream file(valuePaths_[0], std::ios::out | std::ios::trunc);
  if (!file) return QV_REJECTED;
  file << value;
  file.flush();
  return file ? QV_CHANGED : QV_REJECTED;
}

// The last line (highest GPIO number) is read first and placed highest. A
// line that cannot be read ends the read with the bits gathered so far.
QVError QVGpioReg::checkGet() {
  if (gpioError_ || direction_ != "in") return -1;
  unsigned bits = 0;
  for (int k = gpioCount_ - 1; k >= 0; --k) {
    std::string word;
    if (!readWord(valuePaths_[static_cast<std::size_t>(k)], word)) return -1;
    unsigned level = static_cast<unsigned>(std::atoi(word.c_str()));
    if (k < 32) bits |= level << k;
    value_ = static_cast<int>(bits);
  }
  return 0;
}
