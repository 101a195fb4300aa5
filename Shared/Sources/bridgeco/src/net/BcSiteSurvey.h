// The module's Wi-Fi site survey: the XML list of access points arrives in
// several register-105 notifications. The collector joins them until the end
// tag, parses the list and adds one entry per access point to the module's
// Wi-Fi state, the network the module is configured for first.
#pragma once

#include <string>

#include "BcWiFiState.h"

class BcSiteSurvey {
 public:
  // Collector states.
  static constexpr int kIdle = 0;
  static constexpr int kCollecting = 1;  // a list has started and not ended
  static constexpr int kComplete = 2;    // the last list ended (parsed or dropped)

  // A list longer than this is dropped, so a module that never sends the
  // end tag cannot make the collector grow without bound.
  static constexpr size_t kMaxText = 1 << 20;

  // Takes the text of one notification. wirelessNetwork: the module reports
  // a wireless network, so an entry with the module's SSID is connected.
  void process(const std::string& part, BcWiFiState& wifi, bool wirelessNetwork);

  int state() const { return state_; }
  // The parts of the list in progress, or the last complete list.
  const std::string& buffer() const { return buffer_; }

 private:
  void parse(BcWiFiState& wifi, bool wirelessNetwork);

  std::string buffer_;
  int state_ = kIdle;
};

// Quality band of a percentage: "Excellent" 67 to 100, "Fair" 37 to 66,
// "Poor" otherwise.
std::string siteSurveyQuality(int percent);
