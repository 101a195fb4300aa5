// A stand-in script run as a child process for a program test: it takes
// command lines on its standard input and reports one line per event on its
// standard output. Ending its input ends it; it is killed when it does not
// end within 3 s.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// "01 02 ff" for {1, 2, 0xFF}.
std::string hexText(const std::vector<uint8_t>& bytes);

class StandInProcess {
 public:
  // Starts argv[0] with the arguments.
  explicit StandInProcess(std::vector<std::string> argv);
  ~StandInProcess();
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  // True once the stand-in reported "ready ".
  bool ready(int timeoutMs = 5000);
  void command(const std::string& line);
  // The first report not taken yet that begins with the text, taken now;
  // empty when none came within the time.
  std::string take(const std::string& begin, int timeoutMs);
  // Every report so far (taken or not), after waiting up to the time for
  // more; the wait ends early when the stand-in ends.
  const std::vector<std::string>& lines(int timeoutMs = 0);

 private:
  bool readLines(int timeoutMs);

  pid_t pid_ = -1;
  int toStandIn_ = -1, fromStandIn_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  std::vector<bool> taken_;
  bool ended_ = false;
};
