#include "RecordingErrorLog.h"

#include "ErrorLog.h"

std::vector<uint8_t>& loggedErrorCodes() {
  static std::vector<uint8_t> codes;
  return codes;
}

uint8_t ERROR_LogError(uint8_t code) {
  loggedErrorCodes().push_back(code);
  return 0;
}
