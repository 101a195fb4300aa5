// Arbitrary module bytes through the link's receive path into the module
// proxy's processCommand, on one proxy for the whole run so every cached
// value meets every later packet; the predicates then read the cache. The
// first input byte sets the size of the reads the input is split into.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "BcModule.h"
#include "BcReceiver.h"
#include "BcReg.h"

namespace {

BcModule& proxy() {
  static BcModule* module = [] {
    BcReg::init();
    return new BcModule();
  }();
  return *module;
}

void askEverything(BcModule& module) {
  std::ostringstream out;
  out << module.isNetworkConnected() << module.isWirelessNetwork() << module.currentServiceId()
      << module.isPartyView() << module.takeSpotifyActive() << module.networkSettings().toString()
      << module.wifiState().toString() << module.siteSurveyState() << module.bslVersion() << module.cneVersion()
      << module.imageVersion();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  BcModule& module = proxy();
  size_t readSize = 1 + data[0] % 64;
  BcReceiver receiver(&module);
  for (size_t at = 1; at < size; at += readSize) receiver.receive(data + at, std::min(readSize, size - at));
  askEverything(module);
  return 0;
}
