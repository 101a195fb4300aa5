/*
 * Turns one line of the module's account page into a complete message, either confirming the
 * association or giving the code for it. The owner calls setAssociation before the screen is
 * shown; OK then returns to the top level and queues a GoTo to TuneIn.
 */
#include "MXTuneInAcctAssociationInfo.h"

#include "ServiceScreen.h"
#include "StreamContext.h"
#include "StreamSession.h"

namespace {
constexpr const char* kCrLf = "\r\n";
constexpr const char* kAssociatedMarker = "Associated with";
// The ':' and the blank that follows it.
constexpr size_t kSeparatorLength = 2;
}  // namespace

MXTuneInAcctAssociationInfo::MXTuneInAcctAssociationInfo() : MXInfo("Account Association", "") {
  setButtons(okButton(), theNullButton, theNullButton);
}

std::string MXTuneInAcctAssociationInfo::associationValue(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return line;
  // In "Code: AB12" the colon is at 4, so the value starts at 6 and is "AB12". For "Code:" the
  // start, 6, lies past the size, 5, where substr would throw; the result is empty instead.
  const size_t start = colon + kSeparatorLength;
  return start < line.size() ? line.substr(start) : std::string();
}

void MXTuneInAcctAssociationInfo::setAssociation(const std::string& line) {
  const std::string value = associationValue(line);
  // The marker decides the case; without it the value is taken as an association code.
  if (line.find(kAssociatedMarker) != std::string::npos) {
    text_ = "Your account is associated with " + value + "." + kCrLf +
            "To disassociate this device from your account, visit " + kDevicesWebAddress + kCrLf;
    return;
  }
  text_ = std::string("Your Association Code is ") + kCrLf + value + "." + kCrLf +
          "To associate this device with your account, visit " + kDevicesWebAddress + kCrLf +
          "To create an account, visit " + kHomeWebAddress;
}

void MXTuneInAcctAssociationInfo::selectItem(int n, int reqId, StreamSession& session) {
  log("MXTuneInAcctAssociationInfo::selectItem(", {n, reqId});
  session.popToTop();
  queueTask(static_cast<int>(StreamerTaskType::GoTo), session, reqId, StreamSource_TuneIn, 0);
}
