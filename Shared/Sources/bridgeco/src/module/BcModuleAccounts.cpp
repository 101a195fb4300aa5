// The module signs in to Pandora and SiriusXM on the device's behalf. Both
// accounts travel on register 208 "ServiceCmd": [service][subcommand]
// [length][text], where a status answer carries its code in place of the
// text. The proxy keeps what the module last reported per service.
#include <string>

#include "BcModule.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "dbstrm.h"

namespace {

// These values go in the second byte of a ServiceCmd block, in requests and answers alike. For
// user name and password, the same value reads when no text follows and writes when text does; the
// other three are sent without text.
enum ServiceSubcommand : uint8_t {
  kUsername = 1,
  kPassword = 2,
  kAcctStatus = 3,
  kDeviceLogin = 14,
  kDeviceLogout = 15,
};

// Offsets in the data block.
constexpr size_t kServiceByte = 0;
constexpr size_t kSubcommandByte = 1;
// Byte 2, between the subcommand and the text, is the length byte. Received packets are not cut by
// it: serviceCmdText takes the end from the packet's own length.
constexpr size_t kTextStart = 3;

constexpr int kStatusSuccess = 0;
constexpr uint8_t kMaxStatusByte = 0xFF;

// Pandora's listener support, named in the text for an inactive account.
const char kPandoraSupportAddress[] = "pandora-support@example.com";

// User texts of the Pandora status codes that have one.
struct StatusText {
  int status;
  const char* text;
};
// Code 3 is left out because its text is assembled separately. Codes in the gaps, such as 5, fall
// through to the unknown-error text in acctStatusInfo.
const StatusText kPandoraStatusTexts[] = {
    {1, "User must sign in to re-authenticate the device."},
    {2, "Username or password is invalid."},
    {4, "User is not authorized."},
    {6, "Pandora is performing system maintenance. Please try again later."},
    {7, "Complimentary period for this device has expired."},
    {8, "Unable to communicate with Server. Please check your network settings and try again."},
    {9, "This device is not registered with Pandora."},
    {10, "Device partner is not authorized for this action."},
    {11, "Username is invalid."},
    {12, "Password is invalid."},
    {13, "Username provided is already is use."},
    {14, "This device is already associated to an account."},
    {16, "Email address is inavlid."},
    {23, "This device model is invalid."},
    {29, "User account is not found."},
};
constexpr int kPandoraUserNotActive = 3;

// Both the fatal check for callers and the tolerant check for received packets rest on this test,
// so a new service must be added here first.
bool isAccountService(int service) { return service == BC_SERVICE_PANDORA || service == BC_SERVICE_SIRIUSXM; }

// Tested on the int, before narrowing: 256 cast to a byte would become 0 and pass for success.
bool fitsStatusByte(int status) { return status >= 0 && status <= kMaxStatusByte; }

}  // namespace

// The text ends at the first zero byte, or at the end of the packet if there is none. A packet of
// 8 bytes whose last five are "bob", zero and "x" gives "bob"; one of 3 bytes or fewer gives an
// empty string.
std::string BcModule::serviceCmdText(const BcCmd& cmd) {
  if (cmd.getLength() <= kTextStart) return "";
  const char* begin = reinterpret_cast<const char*>(cmd.getData()) + kTextStart;
  std::string text(begin, cmd.getLength() - kTextStart);
  return text.substr(0, text.find('\0'));
}

// For the user name "bob" the block is six bytes: service, 1, 3, then the three letters. The
// length has a single byte, so callers must limit the text before calling; an empty text makes a
// three-byte block, which is a read or a plain command.
void BcModule::sendServiceCmd(int service, uint8_t subcommand, const std::string& text) {
  std::string block{static_cast<char>(service), static_cast<char>(subcommand), static_cast<char>(text.size())};
  block += text;
  sendCmd(BcCmd(BC_CMD_LONG_WRITE, BC_REG_SERVICE_CMD, block.data(), static_cast<int>(block.size())));
}

void BcModule::reg208_serviceCmdUserName(int service, const std::string& username) {
  // An empty name must not get through, since the packet would be identical to the one
  // reg208_serviceCmdUserNameRead sends. It stops the program, whereas a name that is too long is
  // only logged and dropped.
  ASSERT_MSG(!username.empty(), "BcModule::reg208_serviceCmdUserName(), username string is empty");
  if (username.size() > kMaxAccountText) {
    cbctx << "BcModule::reg208_serviceCmdUserName(), username of " << username.size() << " bytes is longer than "
          << kMaxAccountText << ", not sent" << std::endl;
    return;
  }
  sendServiceCmd(service, kUsername, username);
}

void BcModule::reg208_serviceCmdPassword(int service, const std::string& password) {
  ASSERT_MSG(!password.empty(), "BcModule::reg208_serviceCmdPassword(), password string is empty");
  if (password.size() > kMaxAccountText) {
    // Only the size is logged, so the password itself stays out of the log.
    cbctx << "BcModule::reg208_serviceCmdPassword(), password of " << password.size() << " bytes is longer than "
          << kMaxAccountText << ", not sent" << std::endl;
    return;
  }
  sendServiceCmd(service, kPassword, password);
}

// Returns nothing to the caller: the answer arrives later in processServiceCmd, which puts it in
// the cache that acctUsername reads.
void BcModule::reg208_serviceCmdUserNameRead(int service) { sendServiceCmd(service, kUsername, ""); }
void BcModule::reg208_serviceCmdPasswordRead(int service) { sendServiceCmd(service, kPassword, ""); }
void BcModule::reg208_serviceCmdStatusRead(int service) { sendServiceCmd(service, kAcctStatus, ""); }
void BcModule::reg208_serviceCmdLogin(int service) { sendServiceCmd(service, kDeviceLogin, ""); }
void BcModule::reg208_serviceCmdLogout(int service) { sendServiceCmd(service, kDeviceLogout, ""); }

// Each cached-account operation that serves both services calls this first. Their conditionals can
// then take "not Pandora" to mean SiriusXM.
void BcModule::checkAccountService(int service, const char* operation) {
  if (!isAccountService(service)) ASSERT_MSG(0, "BcModule::" << operation << "()Invalid service Type " << service);
}

int BcModule::acctStatus(int service) const {
  checkAccountService(service, "acctStatus");
  return service == BC_SERVICE_PANDORA ? pandoraStatus_ : siriusStatus_;
}

void BcModule::acctStatus(int service, int serviceStatus) {
  checkAccountService(service, "acctStatus");
  // Kept apart from the cast below, so that a value outside 0 to 255 fails the assertion even when
  // its low byte is a valid code.
  bool inByte = fitsStatusByte(serviceStatus);
  uint8_t code = static_cast<uint8_t>(serviceStatus);
  if (service == BC_SERVICE_PANDORA) {
    ASSERT_MSG_SHOWN(inByte && BcReg::isValidServiceCmdPandoraStatus(code),
                     "BcReg::isValidServiceCmdPandoraStatus(serviceStatus)",
                     "Invalid Pandora service status " << serviceStatus);
    pandoraStatus_ = serviceStatus;
  } else {
    ASSERT_MSG_SHOWN(inByte && BcReg::isValidServiceCmdSiriusStatus(code),
                     "BcReg::isValidServiceCmdSiriusStatus(serviceStatus)",
                     "Invalid SiriusXM service status " << serviceStatus);
    siriusStatus_ = serviceStatus;
  }
}

bool BcModule::acctIsValid(int service) const {
  checkAccountService(service, "acctIsValid");
  // Any code other than 0 counts as not valid, including those that have no user text.
  return (service == BC_SERVICE_PANDORA ? pandoraStatus_ : siriusStatus_) == kStatusSuccess;
}

std::string BcModule::acctUsername(int service) const {
  checkAccountService(service, "acctUsername");
  return service == BC_SERVICE_PANDORA ? pandoraUsername_ : siriusUsername_;
}

// The conditional picks the member itself, not a copy, so one assignment serves both services. The
// value is stored as given; nothing is sent to the module.
void BcModule::acctUsername(int service, const std::string& username) {
  checkAccountService(service, "acctUsername");
  (service == BC_SERVICE_PANDORA ? pandoraUsername_ : siriusUsername_) = username;
}

std::string BcModule::acctPassword(int service) const {
  checkAccountService(service, "acctPassword");
  return service == BC_SERVICE_PANDORA ? pandoraPassword_ : siriusPassword_;
}

void BcModule::acctPassword(int service, const std::string& password) {
  checkAccountService(service, "acctPassword");
  (service == BC_SERVICE_PANDORA ? pandoraPassword_ : siriusPassword_) = password;
}

std::string BC_PandoraInactiveAccountText() {
  return std::string(
             "Sorry, this account is no longer active. Please contact Pandora listener support "
             "at ") +
         kPandoraSupportAddress + ".";
}

// Reports on the cached Pandora status only; asking for SiriusXM is fatal here, although the other
// account operations accept it. The texts describe failures, so check acctIsValid first: 0 has no
// row in the table.
std::string BcModule::acctStatusInfo(int service) const {
  if (service != BC_SERVICE_PANDORA) ASSERT_MSG(0, "BcModule::acctStatusInfo()Invalid service Type " << service);
  if (pandoraStatus_ == kPandoraUserNotActive) {
    return BC_PandoraInactiveAccountText();
  }
  for (const StatusText& row : kPandoraStatusTexts) {
    if (row.status == pandoraStatus_) return row.text;
  }
  return "Unknown error " + std::to_string(pandoraStatus_) +
         ". If problems persist, please contact your Halvaine Installer.";
}

void BcModule::processServiceCmd(const BcCmd& cmd) {
  int service = cmd.getDataAt(kServiceByte);
  int subcommand = cmd.getDataAt(kSubcommandByte);
  // What the module sends is checked here, so that the checks of the
  // cached-account operations, meant for this program's callers, never stop
  // the program on a module's word.
  if (!isAccountService(service)) {
    cbcrx << "BcModule::processServiceCmd() Invalid service Type " << service << ", ignored" << std::endl;
    return;
  }
  switch (subcommand) {
    case kAcctStatus:
    case kDeviceLogin:
    case kDeviceLogout: {
      // Status, login and logout answers share one layout, with the code in byte 3 where a text
      // would begin. All three update the same cached status, so the latest answer replaces the
      // one before.
      uint8_t status = cmd.getDataAt(kTextStart);
      bool valid = service == BC_SERVICE_PANDORA ? BcReg::isValidServiceCmdPandoraStatus(status)
                                                 : BcReg::isValidServiceCmdSiriusStatus(status);
      if (!valid) {
        cbcrx << "BcModule::processServiceCmd() Invalid "
              << (service == BC_SERVICE_PANDORA ? "Pandora" : "SiriusXM") << " service status "
              << static_cast<int>(status) << ", ignored" << std::endl;
        return;
      }
      acctStatus(service, status);
      return;
    }
    case kUsername:
    case kPassword: {
      std::string text = serviceCmdText(cmd);
      const char* what = subcommand == kUsername ? "username" : "password";
      // A text over the limit leaves the cached value as it was. An empty text is within the limit
      // and clears the cached value.
      if (text.size() > kMaxAccountText) {
        cbcrx << "BcModule::processServiceCmd() " << what << " of " << text.size() << " bytes is longer than "
              << kMaxAccountText << ", ignored" << std::endl;
        return;
      }
      subcommand == kUsername ? acctUsername(service, text) : acctPassword(service, text);
      return;
    }
    default:
      cbcrx << "BcModule::processServiceCmd() Invalid Service Cmd " << subcommand << ", ignored" << std::endl;
      return;
  }
}
