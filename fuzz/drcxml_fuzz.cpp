// Arbitrary DRC XML messages through the module proxy's view processing. The
// input is cut at zero bytes into several messages for one proxy, so updates
// meet the views that earlier messages left. A rejected message must leave
// the cache exactly as it was; every view query must answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "BcModule.h"
#include "BcReg.h"

namespace {
std::string dumpOf(const BcModule& module) {
  std::ostringstream out;
  out << module;
  return out.str();
}

void askEverything(BcModule& module) {
  module.isPlaying();
  module.isBusy();
  module.shuffleMode();
  module.repeatMode();
  module.listPosition();
  module.currentListPos();
  module.listPosMax();
  module.browseScreenId();
  module.viewCbid();
  module.maxBrowseLineNumber();
  module.selectedLineText();
  module.browseLineText(module.browseLines().size() / 2);
  module.hasBrowseUids();
  module.msgView().trailingNumber();
  module.curPlayId();
  module.isPlayingPandora();
  module.isPartyShareDialog();
  module.isPartyShareFullDialog();
  module.isTuneInNoResults();
  module.isPandoraStationListError();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  BcModule module;
  size_t at = 0;
  while (at < size) {
    const void* zero = std::memchr(data + at, 0, size - at);
    size_t end = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
    BcCmd cmd;
    cmd.setType(BC_CMD_LONG_WRITE);
    cmd.setReg(BC_REG_DRC);
    cmd.setData(data + at, end - at);

    std::string before = dumpOf(module);
    bool applied = module.processXml(cmd);
    if (!applied && dumpOf(module) != before) abort();
    unsigned time = 0;
    BcModule::parseTimeUpdate(cmd, time);
    BcModule::isListPosUpdate(cmd);
    askEverything(module);
    at = end + 1;
  }
  return 0;
}
