// Captures what a debug stream writes, without its line prefixes.
#pragma once

#include <sstream>
#include <string>

#include "TextPatterns.h"
#include "dbstrm.h"

// Sends a debug stream into a string for the life of the object.
class StreamCapture {
 public:
  explicit StreamCapture(DebugStream& stream)
      : stream_(stream), previous_(stream.prepend()->target()) {
    stream_.setTarget(&buffer_);
  }
  ~StreamCapture() {
    // An unfinished line would otherwise open the next test's first line.
    stream_ << std::endl;
    stream_.setTarget(previous_);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // The lines emitted so far, without the name and time prefix.
  std::string text() const {
    return replaceMatches(buffer_.str(), "^\\S+ +\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ", "",
                          /*multiline=*/true);
  }
  // Ends the line in progress and returns everything.
  std::string finish() {
    stream_ << std::endl;
    return text();
  }
  void clear() { buffer_.str(""); }

 private:
  DebugStream& stream_;
  std::ostream* previous_;
  std::ostringstream buffer_;
};
