#pragma once

#include <string>

// What a static object of another unit saw of the debug streams when it was
// constructed.
struct StaticInitObservations {
  bool registeredAtStart;
  bool cwarnOnStandardOutput;
  std::string written;
};

StaticInitObservations staticInitObservations();
