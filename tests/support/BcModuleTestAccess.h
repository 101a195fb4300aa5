// Reaches the module proxy's notification handlers and its link, so the
// account and CnE rules can be tested packet by packet and the module's own
// writes can be played on the proxy's link. Header only: the test binaries
// that include it link the module library themselves.
#pragma once

#include "BcCmd.h"
#include "BcIO.h"
#include "BcModule.h"
#include "BcReg.h"

class BcModuleTestAccess {
 public:
  static void serviceCmd(BcModule& module, const BcCmd& cmd) { module.processServiceCmd(cmd); }
  static void cneAnswer(BcModule& module, const BcCmd& cmd) { module.processCneAnswer(cmd); }
  // A short write on the proxy's link that the proxy does not record, as a
  // restart of the module sets it behind the proxy's back.
  static void writeUnrecorded(BcModule& module, uint8_t reg, uint8_t b0, uint8_t b1) {
    module.link().sendShortWrite(reg, b0, b1);
  }
};

// A notification of a long register as the module sends it.
inline BcCmd moduleNotification(uint8_t reg, const std::vector<uint8_t>& data) {
  BcCmd cmd;
  cmd.setType(BC_CMD_LONG_WRITE);
  cmd.setReg(reg);
  cmd.setData(data.data(), data.size());
  return cmd;
}

// The module's Device Status report that it has started, as it has once the
// program's start is behind it: the task processor takes tasks. Fed to the
// proxy as the link delivers it; nothing goes out. Powered up again, the
// module's word counts once it has answered a read: see
// moduleAnswersThatItStarted.
inline void moduleHasStarted(BcModule& module) {
  const uint8_t status[] = {static_cast<uint8_t>(BcModule::kDeviceReady), 0};
  BcCmd cmd;
  cmd.setType(BC_CMD_SHORT_WRITE);
  cmd.setReg(BC_REG_DEVICE_STATUS);
  cmd.setData(status, sizeof status);
  module.processCommand(cmd);
}

// The module answers a Device Status read that it has started: the read
// goes out on the proxy's link (or nowhere, for a proxy whose packets go
// nowhere), the answer is fed to the proxy as the link delivers it.
inline void moduleAnswersThatItStarted(BcModule& module) {
  module.reg17_deviceStatusRead();
  moduleHasStarted(module);
}
