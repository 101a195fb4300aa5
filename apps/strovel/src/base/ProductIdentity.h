// The values that make this build the N6 product of the family: capability
// switches that other code asks before it offers a feature, the identity
// texts written into the streaming module, file names, the module settings
// kept across a module firmware update, and the default device name. None of
// them keeps state; each is evaluated when asked.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <string>

int isPartyEnabled();
int hasUsb();
int hasWiFi();
int isNapVolumeControlEnabled();
int isForceTranscodingEnabled();
int useModuleStaticIp();

// The service's partner password is a secret of the product, the same in
// every unit, and never written to a log. A root-only settings file under the
// board's configuration folder (one line, the password) overrides the
// built-in one; it is read on every call. Without that file, or with an empty
// one, the built-in password is used, so a fresh device can still sign in.
constexpr const char* kPartnerPasswordFile = "/opt/halvaine/conf/pandora_partner_password";
extern const char* const kBuiltInPartnerPassword;
std::string pandoraPartnerPassword();
std::string pandoraDeviceModel();
std::string cneModelName();

// The module settings that make the module this product's: the capability
// flags, the model names and the partner password, by path.
std::map<std::string, std::string> productModuleSettings();

// Where the module link keeps its files (the module-info file).
extern const std::string theBcModuleTempDir;

// The key=value file of module settings saved before and restored after a
// module firmware update of module index n.
std::string preUpdateCfgFileName(int n);

// The board's network-mode switch; the callers write "wired" or "wireless".
constexpr const char* kNetModeFile = "/sys/devices/platform/micrel/netMode";
// Writes the text, without a line end, when the file exists; otherwise does
// nothing and reports nothing.
void writeNetMode(const std::string& text);

// Appends the 23 module settings kept across a module firmware update for the
// given module firmware version number.
void preservedModuleSettings(std::list<std::string>& settings, int version);

// The host name from the installed source; empty when it cannot be read.
std::string currentHostName();

// "N6Player", followed by the host name's tail when the host name carries the
// product's prefix. The argument is not used.
std::string deviceNameFromHostname(int hwId);

// Where the host name comes from; installed once, tests install their own.
struct HostNameSource {
  // As gethostname: fills buffer (size bytes) and answers 0, or -1.
  int (*read)(char* buffer, size_t size);
};
void PRODUCT_InstallHostNameSource(const HostNameSource& source);
