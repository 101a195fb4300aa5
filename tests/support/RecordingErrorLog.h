// A recording ERROR_LogError for unit tests: link test_error_log instead of a
// program's own hook.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t>& loggedErrorCodes();
