// The streaming module's IP configuration as it last reported it, and the
// one-line text form in which a new configuration travels to the module task.
#pragma once

#include <string>

// Network parameter kinds: the items of a network configuration request and
// of the module-backed IP variables.
enum BcNetworkParam : int {
  BC_NET_MAC_ADDRESS = 1,
  BC_NET_DHCP = 2,
  BC_NET_IP_ADDRESS = 3,
  BC_NET_NETMASK = 4,
  BC_NET_GATEWAY = 5,
  BC_NET_DNS1 = 6,
  BC_NET_DNS2 = 7,
};

class BcNetworkSettings {
 public:
  // DHCP on, every address empty.
  BcNetworkSettings();
  // The MAC address stays empty.
  BcNetworkSettings(bool dhcp, const std::string& ip, const std::string& netmask,
                    const std::string& gateway, const std::string& dns1, const std::string& dns2);

  int activeProfile() const { return activeProfile_; }
  bool dhcp() const { return dhcp_; }
  const std::string& mac() const { return mac_; }
  const std::string& ip() const { return ip_; }
  const std::string& netmask() const { return netmask_; }
  const std::string& gateway() const { return gateway_; }
  const std::string& dns1() const { return dns1_; }
  const std::string& dns2() const { return dns2_; }

  // The module proxy stores what the module reports. Addresses are kept as
  // the module writes them; nothing checks their form.
  void setActiveProfile(int profile) { activeProfile_ = profile; }
  void setDhcp(bool dhcp) { dhcp_ = dhcp; }
  void setMac(const std::string& mac) { mac_ = mac; }
  void setIp(const std::string& ip) { ip_ = ip; }
  void setNetmask(const std::string& netmask) { netmask_ = netmask; }
  void setGateway(const std::string& gateway) { gateway_ = gateway; }
  void setDns1(const std::string& dns1) { dns1_ = dns1; }
  void setDns2(const std::string& dns2) { dns2_ = dns2; }

  // dhcp ("true" or "false"), mac, ip, netmask, gateway, dns1, dns2 joined by
  // "|"; the defaults give "true||||||".
  std::string toString() const;
  // Overwrites dhcp and the six addresses from the text form (the active
  // profile is kept); dhcp is set only by the exact text "true".
  void fromString(const std::string& text);

  // The name of a parameter kind; "unknown" for any other number.
  static std::string paramName(int kind);

 private:
  int activeProfile_ = 0;  // written by the module's first report
  bool dhcp_;
  std::string mac_;
  std::string ip_;
  std::string netmask_;
  std::string gateway_;
  std::string dns1_;
  std::string dns2_;
};
