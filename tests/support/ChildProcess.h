// Runs a function in a forked child and collects what it wrote on standard
// output and standard error and how it ended, so tests can compare fatal
// reports byte for byte.
#pragma once

#include <functional>
#include <string>

struct ChildResult {
  std::string out;
  std::string err;
  bool exited = false;
  int exitStatus = 0;
  int signal = 0;  // the signal that ended the child, 0 when it exited
};

ChildResult runInChild(const std::function<void()>& body);
