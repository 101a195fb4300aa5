/*
 * Turns the module's IP configuration into one line of text and back, and gives the display name
 * of each parameter kind. The slot order in Field is the contract between toString and fromString:
 * a field moved in one must move in the other. Escaping and cutting are left to BcTextFields, so a
 * value may hold the separator itself.
 */
#include "BcNetworkSettings.h"

#include <vector>

#include "BcTextFields.h"

namespace {
const char* const kTrue = "true";
const char* const kFalse = "false";

// Slots of the text form.
enum Field : size_t { kDhcp, kMac, kIp, kNetmask, kGateway, kDns1, kDns2, kFieldCount };
}  // namespace

BcNetworkSettings::BcNetworkSettings() : dhcp_(true) {}

BcNetworkSettings::BcNetworkSettings(bool dhcp, const std::string& ip, const std::string& netmask,
                                     const std::string& gateway, const std::string& dns1,
                                     const std::string& dns2)
    : dhcp_(dhcp), ip_(ip), netmask_(netmask), gateway_(gateway), dns1_(dns1), dns2_(dns2) {}

std::string BcNetworkSettings::toString() const {
  // The order here must match Field; the active profile has no slot.
  return BcTextFields::join({dhcp_ ? kTrue : kFalse, mac_, ip_, netmask_, gateway_, dns1_, dns2_});
}

void BcNetworkSettings::fromString(const std::string& text) {
  // split returns kFieldCount fields however short the text is, so the indexes below stay in
  // range.
  std::vector<std::string> fields = BcTextFields::split(text, kFieldCount);
  dhcp_ = fields[kDhcp] == kTrue;
  mac_ = fields[kMac];
  ip_ = fields[kIp];
  netmask_ = fields[kNetmask];
  gateway_ = fields[kGateway];
  dns1_ = fields[kDns1];
  dns2_ = fields[kDns2];
}

std::string BcNetworkSettings::paramName(int kind) {
  switch (kind) {
    case BC_NET_MAC_ADDRESS:
      return "MAC Address";
    case BC_NET_DHCP:
      return "DHCP";
    case BC_NET_IP_ADDRESS:
      return "IP Address";
    case BC_NET_NETMASK:
      return "NetMask";
    case BC_NET_GATEWAY:
      return "Default Gateway";
    case BC_NET_DNS1:
      return "DNSSrv1";
    case BC_NET_DNS2:
      return "DNSSrv2";
    default:
      return "unknown";
  }
}
