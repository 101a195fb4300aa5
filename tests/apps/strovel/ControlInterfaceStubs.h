// Stand-ins for strovel's control interfaces: the handler record and the
// value functions of the flag and list objects record how they were reached.
#pragma once

#include <string>
#include <vector>

// One line per call: the function, the cursor's path, DataOffset, the
// segment or read length, and for writes the data bytes in hexadecimal.
std::vector<std::string>& controlCalls();
