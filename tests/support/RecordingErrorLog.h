// A recording error hook for tests: recordErrorCodes() installs it in place
// of the program's and starts an empty record.
#pragma once

#include <cstdint>
#include <vector>

void recordErrorCodes();
// The codes ERROR_LogError was handed since recordErrorCodes().
std::vector<uint8_t>& loggedErrorCodes();
