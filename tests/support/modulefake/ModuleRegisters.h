// The module's register store: the values it answers reads with, from its
// data file (registers.json: "short" maps a register to two hex bytes,
// "long" to a text, "site_survey" lists the access points in range).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ModuleCodec.h"

namespace modulefake {

// The registers the module answers on its own.
constexpr uint8_t kRegReadAll = 0;
constexpr uint8_t kRegDeviceStatus = 17;
constexpr uint8_t kRegImageVersion = 37;
constexpr uint8_t kRegBootLoaderVersion = 38;
constexpr uint8_t kRegCneVersion = 39;
constexpr uint8_t kRegDrc = 71;
constexpr uint8_t kRegDrcCmd = 72;
constexpr uint8_t kRegDrcLines = 73;
constexpr uint8_t kRegCurrentStreamTitle = 75;
constexpr uint8_t kRegCurrentStreamUrl = 76;
constexpr uint8_t kRegCurrentStreamMimeType = 77;
constexpr uint8_t kRegPlayStreamTitle = 78;
constexpr uint8_t kRegPlayStreamUrl = 79;
constexpr uint8_t kRegPlayMimeType = 80;
constexpr uint8_t kRegStreamFileType = 81;
constexpr uint8_t kRegWifiSiteSurvey = 104;
constexpr uint8_t kRegWifiSiteSurveyResults = 105;
constexpr uint8_t kRegWifiConnectionStatus = 106;
constexpr uint8_t kRegAirPlayStreamStatus = 227;
constexpr uint8_t kRegAcpSession = 229;

struct AccessPoint {
  std::string ssid;
  int quality = 0;
  std::vector<std::string> security;
  int channel = 0;
  int rssi = 0;
  bool hidden = false;  // only found by a survey that names it
};

class ModuleRegisters {
 public:
  // The values of the data file; throws when it cannot be read.
  explicit ModuleRegisters(const std::string& dataFile);

  // The stored value, or the default given.
  Bytes get(uint8_t reg, const Bytes& otherwise = Bytes()) const;
  void set(uint8_t reg, const Bytes& value) { store_[reg] = value; }
  // The two bytes a short read answers: the stored ones (zeros where none
  // are stored).
  Bytes shortValue(uint8_t reg) const;

  const std::vector<AccessPoint>& siteSurvey() const { return siteSurvey_; }

 private:
  std::map<uint8_t, Bytes> store_;
  std::vector<AccessPoint> siteSurvey_;
};

}  // namespace modulefake
