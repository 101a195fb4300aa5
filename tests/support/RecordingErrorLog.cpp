/*
 * The hook appends codes to one function-local vector, which recordErrorCodes() empties once the
 * hook is installed.
 */
#include "RecordingErrorLog.h"

#include "ErrorLog.h"

namespace {
uint8_t recordCode(uint8_t code) {
  loggedErrorCodes().push_back(code);
  return 0;
}
}  // namespace

std::vector<uint8_t>& loggedErrorCodes() {
  static std::vector<uint8_t> codes;
  return codes;
}

void recordErrorCodes() {
  ERROR_InstallHooks({recordCode});
  loggedErrorCodes().clear();
}
