// The module task's network operations: reading the module's wired settings
// and Wi-Fi state item by item (the results go to every subscriber as status
// events), applying new settings, switching between wired and wireless, the
// access point and the Wi-Fi site survey.
#include <string>

#include "AltSrc.h"
#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "BcNetworkSettings.h"
#include "BcWiFiState.h"
#include "DevicePath.h"
#include "Msg.h"
#include "ProductIdentity.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

namespace {

using Type = StreamerTaskType;
namespace SE = StreamerEvent;

// ---- GetNetworkCfg items ----

enum class Payload { Text, DhcpFlag };
// One row ties a GetNetworkCfg item number to the read sent on the first pass and the status event
// posted on the second. The text accessor is null in the DHCP row, so payload must be tested
// before text is called.
struct NetworkItem {
  int item;
  BcTicket (BcModule::*request)();
  int status;
  Payload payload;
  const std::string& (BcNetworkSettings::*text)() const;
};

const NetworkItem kNetworkItems[] = {
    {1, &BcModule::reg51_macAddressRead, SE::BcMACStatus, Payload::Text, &BcNetworkSettings::mac},
    {2, &BcModule::reg55_dhcpClientRead, SE::BcDHCPStatus, Payload::DhcpFlag, nullptr},
    {3, &BcModule::reg56_ipAddressRead, SE::BcIpAddressStatus, Payload::Text,
     &BcNetworkSettings::ip},
    {4, &BcModule::reg57_networkMaskRead, SE::BcNetMaskStatus, Payload::Text,
     &BcNetworkSettings::netmask},
    {5, &BcModule::reg58_defaultGatewayRead, SE::BcDefGatewayStatus, Payload::Text,
     &BcNetworkSettings::gateway},
    {6, &BcModule::reg62_dnsServer1Read, SE::BcDNS1Status, Payload::Text, &BcNetworkSettings::dns1},
    {7, &BcModule::reg63_dnsServer2Read, SE::BcDNS2Status, Payload::Text, &BcNetworkSettings::dns2},
};

// Gives null for a number outside the table, such as 8; getNetworkCfg tests for that before it
// uses the row on either pass.
const NetworkItem* networkItem(int item) {
  for (const NetworkItem& entry : kNetworkItems)
    if (entry.item == item) return &entry;
  return nullptr;
}

// ---- GetWiFiCfg and SetWiFiCfg items ----

// SetWiFiCfg's d2 of the access point (item 1) and of the network mode.
constexpr int kAccessPointStop = 0;
constexpr int kNetworkModeWireless = 1;

// Reads that need no argument. Network mode and the site survey take one, so getWiFiCfg handles
// those two before it searches this table.
struct WiFiRead {
  int item;
  BcTicket (BcModule::*request)();
};
const WiFiRead kWiFiReads[] = {
    {kWiFiConnection, &BcModule::reg106_wifiCnxnStatusRead},
    {kWiFiActiveProfile, &BcModule::reg90_activeWifiProfileRead},
    {kWiFiNetworkStatus, &BcModule::reg50_networkStatusRead},
    {kWiFiSsid, &BcModule::reg94_wifiSsidRead},
    {kWiFiSecurity, &BcModule::reg92_wifiSecurityRead},
    {kWiFiCipher, &BcModule::reg101_wifiWpaCipherRead},
    {kWiFiPassPhrase, &BcModule::reg102_wifiWpaPassPhraseRead},
};

const char* const kNetworkModePath = "Application/NetIF/mode";
const char* const kJbconnectSsidPath = "Networking/JBCONNECT/JBCSSID";
const char* const kWired = "wired";
const char* const kWireless = "wireless";

// The Wi-Fi profile text is ssid|security|cipher|passphrase; the log shows
// the pass phrase as this.
constexpr size_t kPassPhraseField = 3;
const char* const kPassPhraseMask = "********";

// Steps past three bars, then replaces what follows up to the next bar or the end:
// "home|wpa|aes|secret" is logged as "home|wpa|aes|********". A text with fewer than three bars
// has no fourth field and comes back unchanged.
std::string maskedProfile(const std::string& text) {
  size_t start = 0;
  for (size_t field = 0; field < kPassPhraseField; ++field) {
    start = text.find('|', start);
    if (start == std::string::npos) return text;
    ++start;
  }
  const size_t end = text.find('|', start);
  return text.substr(0, start) + kPassPhraseMask +
         (end == std::string::npos ? std::string() : text.substr(end));
}

// A path the shell takes as one word, whatever the device root holds.
std::string shellWord(const std::string& text) {
  // Inside single quotes the shell treats everything but the quote itself as plain text. A quote
  // therefore closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string networkModeText(bool wireless) { return wireless ? kWireless : kWired; }

}  // namespace

// Reruns the task only once its request is out. A notification that arrives while step_ is still 0
// is not taken for the answer.
void BcModuleStreamerTask::processNetworkChange() {
  logOperation("processNetworkChange");
  if (step_ != 0 && type() == Type::GetNetworkCfg) execute();
}

// The same rule serves both Wi-Fi tasks; of the SetWiFiCfg items only the access point leaves
// step_ at 1 and waits for this call.
void BcModuleStreamerTask::processWiFiChange() {
  logOperation("processWiFiChange");
  if (step_ != 0 && (type() == Type::GetWiFiCfg || type() == Type::SetWiFiCfg)) execute();
}

void BcModuleStreamerTask::logWiFiTask(const char* name, const char* separator) {
  cstrmtask << "BcModuleStreamerTask::" << name << "() d1_=" << d1() << separator << "d2_=" << d2()
            << separator << "s1_=" << maskedProfile(string1()) << std::endl;
}

void BcModuleStreamerTask::startAccessPointStop() {
  // Only the path is quoted. " stop" stays outside the quotes, or the shell would look for a
  // script with that word in its name.
  SpawnSystemCommand(shellWord(devicePath(kAccessPointScript)) + " stop");
}

// ---- Wired settings ----

void BcModuleStreamerTask::getNetworkCfg() {
  cstrmtask << "BcModuleStreamerTask::getNetworkCfg() " << d1() << std::endl;
  // Looked up on both passes, because nothing but step_ records between them how far the task has
  // come.
  const NetworkItem* item = networkItem(static_cast<int>(d1()));
  if (step_ == 0) {
    // An item without a request still waits: the next network
    // notification or the time-out ends it.
    if (item != nullptr) (bcModule()->*item->request)();
    step_ = 1;
    return;
  }
  if (item != nullptr) {
    const BcNetworkSettings settings = bcModule()->networkSettings();
    // The DHCP flag travels as 0 or 1 in d1, the other items as text in sData. An item outside the
    // table posts nothing and just ends the task.
    Msg status(item->status, 0, 0);
    if (item->payload == Payload::DhcpFlag)
      status.d1 = settings.dhcp() ? 1 : 0;
    else
      status.sData = (settings.*item->text)();
    taskProc()->post(status);
  }
  taskDone();
}

void BcModuleStreamerTask::setNetworkCfg() {
  cstrmtask << "BcModuleStreamerTask::setNetworkCfg() " << string1() << std::endl;
  // The settings text is parsed into a fresh object and handed over whole. No answer is awaited,
  // so the task finishes in its first pass.
  BcNetworkSettings settings;
  settings.fromString(string1());
  bcModule()->setNetworkConfig(settings);
  taskDone();
}

// ---- Wi-Fi ----

void BcModuleStreamerTask::getWiFiCfg() {
  logWiFiTask("getWiFiCfg", "   ");
  const int item = static_cast<int>(d1());
  BcModule& module = *bcModule();
  BcWiFiState& wifi = module.wifiState();
  if (step_ == 0) {
    // The wait is marked before a request is chosen, so each request branch can simply return and
    // the next Wi-Fi notification lands in the second half.
    step_ = 1;
    if (item == kWiFiNetworkMode) {
      module.reg69_cne(kNetworkModePath);
      return;
    }
    if (item == kWiFiSiteSurvey) {
      // Results of an earlier survey go first, so the list reported later is not mixed with them.
      wifi.clearSiteSurvey();
      module.reg104_wifiSiteSurvey(std::string());
      return;
    }
    for (const WiFiRead& read : kWiFiReads) {
      if (read.item != item) continue;
      (module.*read.request)();
      return;
    }
    // No request was sent for this item, so there is no answer to wait for and the task ends at
    // once.
    taskDone();
    return;
  }

  Msg status(SE::WiFiStatus, item, 0);
  switch (item) {
    case kWiFiConnection: status.d2 = wifi.cnxnStatus() != 0 ? 1 : 0; break;
    case kWiFiNetworkMode: {
      // The mode is also written down as text on each read. A module value of 2 would be written
      // as "wireless", while the status event still carries the 2.
      const std::string mode = networkModeText(wifi.networkMode() != 0);
      writeNetMode(mode);
      status.d2 = wifi.networkMode();
      break;
    }
    case kWiFiActiveProfile: status.d2 = wifi.activeProfile(); break;
    // This read ends without a WiFiStatus event, hence the return that skips the post below.
    case kWiFiNetworkStatus: taskDone(); return;
    case kWiFiSsid: status.sData = wifi.ssid(); break;
    case kWiFiSecurity: status.sData = wifi.security(); break;
    case kWiFiCipher: status.sData = wifi.wpaCipher(); break;
    case kWiFiPassPhrase: status.sData = wifi.passPhrase(); break;
    case kWiFiSiteSurvey:
      // step_ stays 1 after the named survey, so its notification comes back here. surveyRepeated_
      // is then true, the branch is skipped and the list is reported even if the network is still
      // absent. Clearing the flag afterwards gives the next survey its own repeat.
      if (!surveyRepeated_ && module.isWirelessNetwork() && wifi.connectedSsid().empty()) {
        // The network the module is on did not answer the open survey: ask
        // for it by name once. The first list goes, so no access point is
        // listed twice.
        wifi.clearSiteSurvey();
        module.reg104_wifiSiteSurvey(wifi.ssid());
        surveyRepeated_ = true;
        return;
      }
      status.sData = wifi.siteSurveyJson(false, true);
      surveyRepeated_ = false;
      break;
    default: break;
  }
  taskProc()->post(status);
  taskDone();
}

void BcModuleStreamerTask::setWiFiCfg() {
  logWiFiTask("setWiFiCfg", " , ");
  if (step_ == 1) {
    // The access point's Wi-Fi notification.
    taskDone();
    return;
  }
  BcModule& module = *bcModule();
  // The access point case returns and waits for its notification; the other cases break out to
  // taskDone below without waiting.
  switch (static_cast<int>(d1())) {
    case kSetAccessPoint:
      if (d2() == kAccessPointStop)
        module.drcCmdAccessPointModeStop();
      else
        module.drcCmdAccessPointModeStart();
      step_ = 1;
      return;
    case kWiFiNetworkMode: {
      const bool wireless = d2() == kNetworkModeWireless;
      // Going to wired stops the access point script before the module is told the new mode; going
      // to wireless leaves the script alone.
      if (!wireless) startAccessPointStop();
      const std::string mode = networkModeText(wireless);
      module.reg69_cne(kNetworkModePath, mode);
      writeNetMode(mode);
      break;
    }
    case kWiFiProfile: {
      BcWiFiState profile;
      profile.fromString(string1());
      module.setWiFiConfig(profile);
      // Here the stop follows the new profile, and only when the module reports a wireless mode.
      if (module.wifiState().networkMode() != 0) startAccessPointStop();
      break;
    }
    case kWiFiJbconnectSsid: module.reg69_cne(kJbconnectSsidPath, string1()); break;
    default: break;
  }
  taskDone();
}
