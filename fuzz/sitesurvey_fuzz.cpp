// Arbitrary register-105 texts into the site-survey collector and parser,
// then the table and both JSON forms of what it found. The first byte sets
// the module's state: bit 0 a wireless network, bit 1 connected. The rest
// is cut into notifications at every NUL byte.
#include <cstdint>
#include <string>

#include "BcSiteSurvey.h"

namespace {
void require(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool wireless = data[0] & 1;
  BcWiFiState wifi;
  wifi.setSsid("Home");
  wifi.setCnxnStatus((data[0] & 2) ? 1 : 0);
  BcSiteSurvey survey;
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    survey.process(input.substr(start, end - start), wifi, wireless);
    require(survey.buffer().size() <= BcSiteSurvey::kMaxText);
    start = end + 1;
  }
  // A connected entry can only stand first.
  for (size_t i = 1; i < wifi.siteSurvey().size(); ++i)
    require(!wifi.siteSurvey()[i].connected || wifi.siteSurvey()[0].connected);
  wifi.printSiteSurvey();
  wifi.siteSurveyJson(false, true);
  wifi.siteSurveyJson(true, false);
  return 0;
}
