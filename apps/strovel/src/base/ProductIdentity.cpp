/*
 * Supplies the product's fixed capability flags and identity texts, and the few values that depend
 * on the board. The module settings map is assembled from the same functions other code asks, so a
 * flag changed in its function changes in both places. The partner password and the host name are
 * read afresh on each call, and the default device name is derived from that host name. The only
 * variable kept here is the host name source, which can be replaced.
 */
#include "ProductIdentity.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <vector>

#include "DevicePath.h"
#include "ProductTexts.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

namespace {

// Versions of the module firmware whose SiriusXM credentials live under the
// second service name.
constexpr int kFirstSiriusXM2Version = 3547;
// Both ends belong to the range: 3547 and 3572 use the SiriusXM2 names, 3546 and 3573 the Sirius
// ones.
constexpr int kLastSiriusXM2Version = 3572;

const char kDeviceNameBase[] = "N6Player";
const char kHostNamePrefix[] = "OrvlnN6-";
// sizeof counts the terminating zero, hence the minus one: 9 bytes give a length of 8.
constexpr size_t kHostNamePrefixLength = sizeof(kHostNamePrefix) - 1;

HostNameSource hostNameSource = {gethostname};

}  // namespace

// The service's partner password for this product: 32 printable characters.
const char* const kBuiltInPartnerPassword = "hlvn6-partner-3f9c2a71e4b8d056aa";

int isPartyEnabled() { return 1; }
int hasUsb() { return 0; }
int hasWiFi() { return 1; }
int isNapVolumeControlEnabled() { return 0; }
int isForceTranscodingEnabled() { return 1; }
int useModuleStaticIp() { return 1; }

std::string pandoraPartnerPassword() {
  const std::string path = devicePath(kPartnerPasswordFile);
  std::ifstream file(path);
  std::string password;
  // getline removes the line feed only, so a file with CRLF line ends leaves a carriage return
  // that would become part of the password. A line holding nothing else ends up empty and selects
  // the built-in password.
  if (file && std::getline(file, password) && !password.empty() && password.back() == '\r') {
    password.pop_back();
  }
  if (password.empty()) {
    // The module needs a partner password to sign in at all: an absent or
    // empty setting means the product's own.
    cwarn << "pandoraPartnerPassword: no partner password in " << path << ", using the built-in one"
          << std::endl;
    return kBuiltInPartnerPassword;
  }
  return password;
}

std::string pandoraDeviceModel() { return "halvaine_n6"; }

std::string cneModelName() { return "Halvaine N6"; }

// The map carries the partner password in plain text, so it must not be logged whole.
std::map<std::string, std::string> productModuleSettings() {
  auto flag = [](int on) { return std::string(on ? "1" : "0"); };
  std::map<std::string, std::string> settings = {
      {"USB/Present", flag(hasUsb())},
      {kSettingNapVolumeControl, flag(isNapVolumeControlEnabled())},
      {"Capabilities/WHA/ForceTranscoding", flag(isForceTranscodingEnabled())},
      {"cneGroup/ModelName", cneModelName()},
      {"Pandora/DeviceModel", pandoraDeviceModel()},
      {"Pandora/PartnerPassword", pandoraPartnerPassword()},
  };
  return settings;
}

const std::string theBcModuleTempDir = "/tmp/halvaine/bridgeco";

std::string preUpdateCfgFileName(int n) {
  return "/opt/halvaine/log/preUpdate" + std::to_string(n) + ".cfg";
}

void writeNetMode(const std::string& text) {
  // Never created: a board without the switch has nothing to write to.
  const int fd = open(devicePath(kNetModeFile).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  size_t written = 0;
  // write may take fewer bytes than offered, so each pass continues behind what was already
  // accepted.
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    // Leaving on an error or a zero count keeps the loop from spinning on a file that takes
    // nothing more.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
}

// Appends to the list without clearing it, so a second call with the same list repeats the
// entries.
void preservedModuleSettings(std::list<std::string>& settings, int version) {
  static const char* const kAlways[] = {
      "reg53_ActiveProfile",
      "persparam/HWID",
      "Application/NetIF/CurrentMode",
      "Networking/DrvCfg/WlanCfg/ActiveProfile",
      "Networking/DrvCfg/WlanCfg/CountryCode",
      "Networking/DrvCfg/WlanCfg/Profile1/IBSS",
      "Networking/DrvCfg/WlanCfg/Profile1/Security",
      "Networking/DrvCfg/WlanCfg/Profile1/SSID",
      "Networking/DrvCfg/WlanCfg/Profile1/IpConfig",
      "Networking/DrvCfg/WlanCfg/Profile1/ProfileName",
      "Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Cipher",
      "Networking/DrvCfg/WlanCfg/Profile1/WPAPSK/Passphrase",
      "Networking/DrvCfg/WlanCfg/Profile1/WEP/Authentication",
      "Networking/DrvCfg/WlanCfg/Profile1/WEP/KeyIndex",
      "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key0",
      "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key1",
      "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key2",
      "Networking/DrvCfg/WlanCfg/Profile1/WEP/Key3",
      "Networking/IpCfg/DeviceName",
      "Pandora/Username",
      "Pandora/Password",
  };
  for (const char* setting : kAlways) settings.push_back(setting);
  const bool siriusXM2 = version >= kFirstSiriusXM2Version && version <= kLastSiriusXM2Version;
  settings.push_back(siriusXM2 ? "SiriusXM2/UserName" : "Sirius/UserName");
  settings.push_back(siriusXM2 ? "SiriusXM2/UserPassword" : "Sirius/UserPassword");
}

std::string currentHostName() {
  // gethostname need not terminate a name that fills the buffer, so the last
  // byte is set here before anything reads the name.
  std::vector<char> buffer(HOST_NAME_MAX + 1, '\0');
  if (hostNameSource.read(buffer.data(), buffer.size()) != 0) return std::string();
  buffer.back() = '\0';
  // The conversion stops at the first zero byte, so the unused rest of the buffer is not part of
  // the name.
  return buffer.data();
}

std::string deviceNameFromHostname(int) {
  // A host name "OrvlnN6-0042" that fits in kHostNameLimit gives "N6Player0042"; one without the
  // prefix, or an unreadable one, gives plain "N6Player".
  std::string hostName = currentHostName().substr(0, kHostNameLimit);
  std::string name = kDeviceNameBase;
  if (hostName.find(kHostNamePrefix) != std::string::npos) {
    name += hostName.substr(kHostNamePrefixLength);
  }
  return name;
}

// Copies the record. Its read function must not be null, since currentHostName calls it unchecked.
void PRODUCT_InstallHostNameSource(const HostNameSource& source) { hostNameSource = source; }
