// strovel's variable-tree schema: which variable stands at which dotted path,
// with its name, class, limits, initial value and persistence. Bus devices
// and text clients address the variables by these paths, and the paths of
// the persisted ones are the keys of the NV tree file, so none may move.
//
//   0   DeviceInfo    product identity, build stamp, wired network address
//   1   StdInterface  the device's display variable
//   6   ExtInterface  bus-object subtree, media branch 6.3, common branch 6.6
//   9   UITable       per-keypad user-text and form-entry nodes
//   11  System        environment (language)
//
// Secrets (the service passwords and the Wi-Fi pass phrase) read as a mask
// to every reader; strovel's own code reads them with QVTree::getUnmasked.
#pragma once

#include <string>

#include "CommandReading.h"
#include "QVPath.h"

class CSocketManager;
class QVBase;

// The two variables of the schema that the Streamer owns the behaviour of:
// the build number (0.18) and the AirPlay password (6.3.7.8.2.1). The
// program installs their makers before building the tree.
struct StreamerTreeVariables {
  // Initial "unknown", read-only, read from the build-number file.
  QVBase* (*buildNumber)(const std::string& value, const std::string& name, int flags);
  // Named "password"; a checked write goes to the module.
  QVBase* (*airPlayPassword)();
};
void STREAMER_InstallTreeVariables(const StreamerTreeVariables& variables);

// Builds the whole schema once, after the NV tree file has been restored (so
// persisted variables take their stored values) and before anything reads
// the tree. hwId chooses the GPIOs of the hardware id switch (6.6.6.0); an
// id without GPIOs leaves the switch out, with one log line. The commands of
// the command-backed variables run as children whose output the loop of
// commands reads; clock dates their runs (tests step it).
void STREAMER_BuildTree(int hwId, CSocketManager& commands,
                        CommandReading::Clock clock = CommandReading::monotonicMilliseconds);

// One favourite at path: the branch, named name, and its six persisted leaves.
void STREAMER_BuildFavoriteEntry(const QVPath& path, const std::string& name);

// Adds the user-text and form-entry nodes of the keypad at bus address
// a:b:c below 9, creating the address levels that are missing. An address
// byte above 250 cannot be a path level: it is refused with one log line.
void addUserTextNode(int a, int b, int c);

// Paths of the schema that other units address.
namespace schema {
extern const char* const kUiTablePath;           // 9
extern const char* const kIdSwitchPath;          // 6.6.6.0
extern const char* const kGpioPrefix;            // board path of the sysfs GPIOs
extern const char* const kUpdateScript;          // started by 6.6.5.0
extern const char* const kUpdateProgressScript;  // run by every read of 6.6.5.1
extern const char* const kIfconfig;              // behind 0.13.0 and 0.13.1
}  // namespace schema
