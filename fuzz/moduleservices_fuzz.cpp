// Arbitrary ServiceCmd (register 208) and CnE (register 69) notifications
// through the module proxy, packet after packet on one proxy. The input is a
// run of records [kind][length][data]: kind bit 0 picks the register, bit 1
// makes a CnE answer arrive with a read of a password entry pending. Whatever
// the module sends, the cached accounts stay within their rules and every
// CnE answer is filed under the pending read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "BcModule.h"
#include "BcReg.h"

// Stands in for sending a read: a fuzz run has no module link.
class BcModuleTestAccess {
 public:
  static void pendRead(BcModule& module, const std::string& path) { module.cneQuery_ = path; }
};

namespace {

const char kSecretPath[] = "AirTunes/Password";
const char kPlainPath[] = "Application/NetIF/mode";

void checkAccounts(const BcModule& module) {
  if (!BcReg::isValidServiceCmdPandoraStatus(static_cast<uint8_t>(module.acctStatus(BC_SERVICE_PANDORA)))) abort();
  if (!BcReg::isValidServiceCmdSiriusStatus(static_cast<uint8_t>(module.acctStatus(BC_SERVICE_SIRIUSXM)))) abort();
  for (int service : {BC_SERVICE_PANDORA, BC_SERVICE_SIRIUSXM}) {
    if (module.acctUsername(service).size() > BcModule::kMaxAccountText) abort();
    if (module.acctPassword(service).size() > BcModule::kMaxAccountText) abort();
  }
  module.acctStatusInfo(BC_SERVICE_PANDORA);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (BcReg::initCount() == 0) BcReg::init();
  BcModule module;
  size_t at = 0;
  while (at + 2 <= size) {
    uint8_t kind = data[at];
    size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    const uint8_t* bytes = data + at + 2;
    at += 2 + length;

    bool cne = (kind & 1) != 0;
    bool secret = (kind & 2) != 0;
    BcCmd cmd;
    cmd.setType(BC_CMD_LONG_WRITE);
    cmd.setReg(cne ? BC_REG_CNE : BC_REG_SERVICE_CMD);
    cmd.setData(bytes, length);
    if (cne) BcModuleTestAccess::pendRead(module, secret ? kSecretPath : kPlainPath);

    module.processCommand(cmd);
    checkAccounts(module);
    if (cne && module.cneValue(secret ? kSecretPath : kPlainPath) != cmd.getString()) abort();
  }
  return 0;
}
