// "Account Association": the module's TuneIn account page, shown as the
// account this device is associated with or the code to associate it with.
// OK takes the keypad to the TuneIn top list.
#pragma once

#include <string>

#include "MXCommon.h"

class MXTuneInAcctAssociationInfo : public MXInfo {
 public:
  static constexpr const char* kDevicesWebAddress = "tunein.com/devices";
  static constexpr const char* kHomeWebAddress = "tunein.com";

  MXTuneInAcctAssociationInfo();

  // The value of a page line: from two characters after its first ':' (the
  // ": " before the value); the whole line when it has no ':'.
  static std::string associationValue(const std::string& line);
  // Builds the whole text from one line of the module's page.
  void setAssociation(const std::string& line);

  void selectItem(int n, int reqId, StreamSession& session) override;
};
