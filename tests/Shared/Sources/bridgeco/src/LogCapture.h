// Points a debug stream at a string for the life of the object. The lines
// keep the stream's prefix (name and time of day), so tests look for texts.
#pragma once

#include <sstream>
#include <string>

#include "dbstrm.h"

class LogCapture {
 public:
  explicit LogCapture(DebugStream& stream) : stream_(stream), previous_(stream.prepend()->target()) {
    stream_.setTarget(&text_);
  }
  ~LogCapture() { stream_.setTarget(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return text_.str(); }
  bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }

 private:
  DebugStream& stream_;
  std::ostream* previous_;
  std::ostringstream text_;
};
