/*
 * Keeps the module's Wi-Fi settings and survey list, and writes them out in three forms: a
 * "|"-joined line for the configuration, a table and JSON for the survey. The configuration line
 * is made and read through BcTextFields in the slot order of Field. List order carries meaning:
 * connected entries are kept in front, and connectedSsid and both survey outputs walk the list
 * from there.
 */
#include "BcWiFiState.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "BcTextFields.h"

namespace {
// Slots of the text form.
enum Field : size_t { kSsid, kSecurity, kCipher, kPassPhrase, kFieldCount };

const char* const kSurveyHeader = "    PHY  IBSS  CHAN  QUALITY    SEC           ENCR  CON  SSID";
constexpr int kJsonIndent = 4;

nlohmann::json entryJson(const BcSiteSurveyEntry& entry) {
  // Each element is a pair that begins with a string, which makes the library build an object
  // rather than an array.
  return {{"channel", entry.channel},     {"connected", entry.connected},
          {"encryption", entry.encryption}, {"ibss", entry.ibss},
          {"quality", entry.quality},     {"rssi", entry.rssi},
          {"security", entry.security},   {"ssid", entry.ssid},
          {"standard", entry.standard}};
}
}  // namespace

std::string BcWiFiState::toString() const {
  // Same order as Field, which fromString uses to index the pieces.
  return BcTextFields::join({ssid_, security_, wpaCipher_, passPhrase_});
}

void BcWiFiState::fromString(const std::string& text) {
  std::vector<std::string> fields = BcTextFields::split(text, kFieldCount);
  ssid_ = fields[kSsid];
  security_ = fields[kSecurity];
  wpaCipher_ = fields[kCipher];
  passPhrase_ = fields[kPassPhrase];
}

std::string BcWiFiState::connectedSsid() const {
  for (const BcSiteSurveyEntry& entry : siteSurvey_)
    if (entry.connected) return entry.ssid;
  return "";
}

void BcWiFiState::addSiteSurveyEntry(const BcSiteSurveyEntry& entry) {
  // Of two connected entries the later one is in front, so connectedSsid returns its SSID.
  if (entry.connected && !siteSurvey_.empty())
    siteSurvey_.insert(siteSurvey_.begin(), entry);
  else
    siteSurvey_.push_back(entry);
}

std::string BcWiFiState::printSiteSurvey() const {
  std::ostringstream out;
  out << kSurveyHeader << "\n";
  int number = 0;
  for (const BcSiteSurveyEntry& entry : siteSurvey_) {
    // The widths line up with kSurveyHeader, so change them together. setw holds for one value
    // only and is a minimum, so a longer value pushes the rest of its row to the right; left and
    // right stay in force until switched.
    out << std::right << std::setw(2) << ++number << "  " << std::left << std::setw(5)
        << entry.standard << std::setw(6) << (entry.ibss ? 1 : 0) << std::right << std::setw(2)
        << entry.channel << "    " << std::left << std::setw(11) << entry.quality
        << std::setw(14) << entry.security << std::setw(6) << entry.encryption << std::setw(5)
        << (entry.connected ? 1 : 0) << entry.ssid << "\n";
  }
  return out.str();
}

std::string BcWiFiState::siteSurveyJson(bool indent, bool escapeAll) const {
  // Starting from an explicit array makes an empty survey come out as [] instead of null.
  nlohmann::json entries = nlohmann::json::array();
  for (const BcSiteSurveyEntry& entry : siteSurvey_) entries.push_back(entryJson(entry));
  nlohmann::json document;
  document["siteSurvey"] = entries;
  // SSIDs come from the module and need not be valid UTF-8: such bytes are
  // replaced rather than stopping the writer.
  return document.dump(indent ? kJsonIndent : -1, ' ', escapeAll,
                       nlohmann::json::error_handler_t::replace);
}
