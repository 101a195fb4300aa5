// The streaming module's Wi-Fi configuration, connection state and last site
// survey, with the one-line text form in which a new Wi-Fi configuration
// travels to the module task, and the survey as a log table and as JSON.
#pragma once

#include <string>
#include <vector>

// One access point of a site survey.
struct BcSiteSurveyEntry {
  bool connected = false;  // the network the module is configured for
  bool ibss = false;       // ad-hoc network
  int channel = 0;
  int rssi = 0;
  std::string standard;    // radio standard, as the module names it
  std::string quality;     // "Excellent", "Fair", "Poor" or "Not in range"
  std::string security;    // "Unsecured", "WPA/WPA2 PSK", "WPA2 PSK", "WPA PSK" or another word
  std::string encryption;  // "AES", "TKIP" or empty
  std::string ssid;
};

class BcWiFiState {
 public:
  char cnxnStatus() const { return cnxnStatus_; }
  int activeProfile() const { return activeProfile_; }
  int networkMode() const { return networkMode_; }
  bool ibss() const { return ibss_; }
  const std::string& ssid() const { return ssid_; }
  const std::string& security() const { return security_; }
  const std::string& passPhrase() const { return passPhrase_; }
  const std::string& wpaCipher() const { return wpaCipher_; }
  std::vector<BcSiteSurveyEntry>& siteSurvey() { return siteSurvey_; }
  const std::vector<BcSiteSurveyEntry>& siteSurvey() const { return siteSurvey_; }

  void setCnxnStatus(char status) { cnxnStatus_ = status; }
  void setActiveProfile(int profile) { activeProfile_ = profile; }
  void setNetworkMode(int mode) { networkMode_ = mode; }
  void setIbss(bool ibss) { ibss_ = ibss; }
  void setSsid(const std::string& ssid) { ssid_ = ssid; }
  void setSecurity(const std::string& security) { security_ = security; }
  void setPassPhrase(const std::string& passPhrase) { passPhrase_ = passPhrase; }
  void setWpaCipher(const std::string& cipher) { wpaCipher_ = cipher; }

  // ssid, security, wpaCipher and passPhrase joined by "|". The text holds
  // the pass phrase: it is for the module task, never for a log.
  std::string toString() const;
  // Overwrites ssid, security, wpaCipher and passPhrase from the text form.
  void fromString(const std::string& text);

  // The SSID of the first survey entry marked connected; empty when none is.
  std::string connectedSsid() const;
  void clearSiteSurvey() { siteSurvey_.clear(); }
  // A connected entry goes to the front of a non-empty list, any other to
  // the end.
  void addSiteSurveyEntry(const BcSiteSurveyEntry& entry);

  // The survey as a fixed-width table with a header line.
  std::string printSiteSurvey() const;
  // {"siteSurvey": [ one object per entry ]}, members sorted by name. indent
  // lays it out over several lines; escapeAll writes every character outside
  // ASCII as a \u escape.
  std::string siteSurveyJson(bool indent, bool escapeAll) const;

 private:
  char cnxnStatus_ = 0;  // 1 connected
  int activeProfile_ = 0;
  int networkMode_ = 0;  // 1 wireless, 0 wired
  std::string wpaCipher_;
  bool ibss_ = false;
  std::string passPhrase_;
  std::string security_;
  std::string ssid_;
  std::vector<BcSiteSurveyEntry> siteSurvey_;
};
