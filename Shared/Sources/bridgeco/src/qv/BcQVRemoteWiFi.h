// The module-backed variables of the Wi-Fi branch. Each learns from its own
// path which Wi-Fi item it stands for (the item of the Wi-Fi configuration
// tasks) and asks for that item when subscribed. Writing 1 to the profile
// control applies the current row of the profile table to the module; the
// control falls back to 0 whenever it is subscribed or refreshed, so it acts
// as a one-shot command.
#pragma once

#include <string>

#include "BcQVRemote.h"

// Wi-Fi items, shared with the Wi-Fi configuration tasks and events.
enum BcWiFiItem : int {
  BC_WIFI_CNXN_STATUS = 1,
  BC_WIFI_NETWORK_MODE = 2,
  BC_WIFI_PROFILE = 3,
  BC_WIFI_ACTIVE_PROFILE = 4,
  BC_WIFI_NETWORK_STATUS = 5,
  BC_WIFI_SSID = 6,
  BC_WIFI_SECURITY = 7,
  BC_WIFI_WPA_CIPHER = 8,
  BC_WIFI_PASS_PHRASE = 9,
  BC_WIFI_SITE_SURVEY = 10,
};

namespace bcqv {
extern const char* const kWiFiEnabledPath;  // 6.6.7.0
extern const char* const kProfileCtlPath;   // 6.6.7.1
extern const char* const kCurProfilePath;   // 6.6.7.2
extern const char* const kProfileRowPath;   // 6.6.7.3.i (the row is set)
extern const char* const kSiteSurveyPath;   // 6.6.7.4.0
extern const char* const kAccessPointPath;  // 6.6.7.5.0
// Profile table columns below a row.
enum ProfileColumn : unsigned char {
  kProfileSsid = 0,
  kProfileSecurity = 1,
  kProfileEncryption = 2,
  kProfilePassword = 3,
};
// The cell of a column in a row of the profile table.
QVPath profileCell(int row, unsigned char column);
}  // namespace bcqv

class BcQVRemoteIntegerWiFi : public BcQVRemoteInteger {
 public:
  // A path outside the Wi-Fi switches stops the program.
  BcQVRemoteIntegerWiFi(const QVPath& path, int value, const std::string& name, int flags,
                        unsigned size, int min, int max);
  using BcQVRemoteInteger::checkGet;
  using BcQVRemoteInteger::subscribe;
  QVError checkGet() override;
  void subscribe(QVObserver& observer, bool block) override;
  void rx() override;
  void tx() override;
  int item() const { return item_; }

 private:
  bool isProfileCtl() const { return item_ == BC_WIFI_PROFILE; }
  void resetProfileCtl();
  void applyProfile();
  int item_;
};

class BcQVRemoteStringWiFi : public BcQVRemoteString {
 public:
  // A path outside the profile table and the site survey stops the program.
  BcQVRemoteStringWiFi(const QVPath& path, const std::string& value, const std::string& name,
                       int flags, unsigned minLen, unsigned maxLen);
  void rx() override;
  // The variable's path and the pattern differ at most in the row level.
  bool isProfileTableEntry(const QVPath& pattern);
  int item() const { return item_; }

 private:
  int item_;
};
