// Arbitrary module bytes through the link's receive path: cutting at end
// marks, unstuffing, parsing, the register-table check and the DRC join. The
// first input byte sets the size of the reads the input is split into, so
// packets also arrive cut over reads. Every delivered packet is printed as the
// packet log would, and must be one the module may send.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "BcIO.h"
#include "BcReceiver.h"
#include "BcReg.h"

namespace {
class CheckingSink : public BcCommandSink {
 public:
  void processCommand(const BcCmd& cmd) override {
    if (!cmd.isDRCProtocol() && !BcIO::validate(cmd)) abort();
    if (cmd.getLength() > BC_CMD_MAX_LONG_DATA) abort();
    std::ostringstream log;
    log << cmd;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (BcReg::initCount() == 0) BcReg::init();
  if (size == 0) return 0;
  size_t readSize = 1 + data[0] % 64;
  CheckingSink sink;
  BcReceiver receiver(&sink);
  for (size_t at = 1; at < size; at += readSize) receiver.receive(data + at, std::min(readSize, size - at));
  if (receiver.pending().size() >= BC_CMD_MAX_DATA_LEN) abort();
  return 0;
}
