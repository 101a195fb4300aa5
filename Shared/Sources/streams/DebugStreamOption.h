// The debugStream option of a program: its value read as redirect specs,
// each applied to the debug-stream registry and answered on the program's
// standard output and error in the form the program gives its option.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// A name that stands for several streams on a program's command line: a spec
// whose name begins with one of the prefixes is applied to each member in
// turn, with the spec's output.
struct DebugStreamGroup {
  std::vector<std::string> prefixes;
  std::vector<std::string> members;
};

struct DebugStreamOptionForm {
  // The value is "name[,name...]=output", one spec per name; otherwise the
  // whole value is one spec.
  bool nameList;
  // Each applied spec is echoed as "debugStream      = <spec>" on standard
  // output; otherwise only refusals are reported.
  bool echoApplied;
  // Put before the echo and the complaints.
  const char* indent;
  // The program's group name, if it has one.
  const DebugStreamGroup* group = nullptr;
};

// Applies the value in the form given. A spec naming no registered stream is
// answered with "unknown stream <spec>" on standard error; a malformed spec
// (no "=", no name or no output) is reported by the registry. Returns the
// number of specs not applied.
int ApplyDebugStreamOption(const std::string& value, const DebugStreamOptionForm& form);

// The same with the program's standard output and error given.
int ApplyDebugStreamOption(const std::string& value, const DebugStreamOptionForm& form,
                           std::ostream& out, std::ostream& err);
