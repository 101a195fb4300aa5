// A group of sysfs GPIO lines read or driven as the bits of one value: line k
// (GPIO number firstGpio + k) carries bit k. An input group of any size reads;
// only a single output line can be written. The lines must already be
// exported and configured; the group decides at construction whether it
// works and in which direction.
#pragma once

#include <string>
#include <vector>

#include "QVInteger.h"

class QVGpioReg : public QVInteger {
 public:
  // pathPrefix is put in front of each GPIO number (for example
  // "/sys/class/gpio/gpio"); it is a board path, resolved with devicePath.
  QVGpioReg(const std::string& pathPrefix, int firstGpio, int gpioCount, const std::string& name,
            int flags);
  ~QVGpioReg() override;

  using QVInteger::get;
  using QVInteger::set;

  // Reads the lines once, so an input group holds its value from the start.
  QVError init(QVBase& parent) override;
  // The value of the last successful read (-1 before one).
  QVError get(int& value) override;
  // Writes 0 or 1 to the single output line: 0 when written, else -1.
  int set(int value, bool check) override;
  // Reads the input lines into the value.
  QVError checkGet() override;

 private:
  bool gpioError_;
  std::string pathPrefix_;
  int firstGpio_;
  int gpioCount_;
  std::string direction_;
  std::vector<std::string> valuePaths_;
};
