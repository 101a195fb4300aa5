// A unit whose own static object writes on the debug streams while the
// program is still being initialised.
#include "StaticInitUser.h"

#include <iostream>
#include <sstream>

#include "dbstrm.h"

namespace {
struct LogsInItsConstructor {
  LogsInItsConstructor() {
    registeredAtStart = FindDebugStream("cwarn") == &cwarn;
    cwarnOnStandardOutput = cwarn.prepend()->target() == &std::cout;
    RegisterDebugStream("staticInitCapture", &capture);
    SetStreamOutput(&cprogress, "SstaticInitCapture");
    cprogress << "written from a static constructor" << std::endl;
    cprogress.setTarget(&nullOstream());
    UnregisterDebugStream("staticInitCapture");
    written = capture.str();
  }
  std::ostringstream capture;
  bool registeredAtStart = false;
  bool cwarnOnStandardOutput = false;
  std::string written;
};

LogsInItsConstructor logsInItsConstructor;
}  // namespace

StaticInitObservations staticInitObservations() {
  return {logsInItsConstructor.registeredAtStart, logsInItsConstructor.cwarnOnStandardOutput,
          logsInItsConstructor.written};
}
