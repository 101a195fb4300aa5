// Standard output while the object lives, for tests of what a program prints.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class StdoutCapture {
 public:
  StdoutCapture() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
  ~StdoutCapture() { std::cout.rdbuf(previous_); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};
