// The leaves of the device's variable tree that hold a secret: the service
// passwords, the AirPlay password and the Wi-Fi pass phrase. The one list of
// them: the tree's schema makes exactly these leaves read as the mask, and a
// program that relays bus writes into the tree without holding it shows such
// a write in its packet dumps as the mask too.
#pragma once

#include <string>
#include <vector>

#include "PathRecord.h"

namespace SecretLeaves {

// Their paths, dotted ("6.6.7.3.0.3").
const std::vector<std::string>& paths();

bool contains(const std::string& dottedPath);
bool contains(const PATH& path);

// What a packet dump shows of value, written by a SET into the leaf at path:
// the mask for a secret leaf, else the value as it is (the form of
// PacketDumpHooks::shownSetValue).
std::string shownWrite(const PATH& path, const std::string& value);

}  // namespace SecretLeaves
