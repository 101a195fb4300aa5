/*
 * Fills a register map and the list of access points from a JSON file at construction; later reads
 * are answered from memory. Missing sections count as empty, while malformed JSON or numbers throw
 * out of the constructor. A register given in both sections keeps its long value, which is stored
 * last.
 */
#include "ModuleRegisters.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace modulefake {

ModuleRegisters::ModuleRegisters(const std::string& dataFile) {
  std::ifstream file(dataFile);
  if (!file) throw std::runtime_error("register data " + dataFile + " cannot be read");
  const nlohmann::json document = nlohmann::json::parse(file);
  const nlohmann::json shortValues = document.value("short", nlohmann::json::object());
  const nlohmann::json longValues = document.value("long", nlohmann::json::object());
  const nlohmann::json accessPoints = document.value("site_survey", nlohmann::json::array());
  for (const auto& item : shortValues.items()) {
    Bytes value;
    std::istringstream words(item.value().get<std::string>());
    // Each word is one byte in hex: "12 0a" is stored as the two bytes 0x12 and 0x0A.
    for (std::string word; words >> word;) value += static_cast<char>(std::stoi(word, nullptr, 16));
    store_[static_cast<uint8_t>(std::stoi(item.key()))] = value;
  }
  for (const auto& item : longValues.items())
    store_[static_cast<uint8_t>(std::stoi(item.key()))] = item.value().get<std::string>();
  for (const auto& entry : accessPoints) {
    AccessPoint point;
    // The name is required and throws when missing; the other fields have defaults.
    point.ssid = entry.at("ssid").get<std::string>();
    point.quality = entry.value("quality", 0);
    point.security = entry.value("security", std::vector<std::string>());
    point.channel = entry.value("channel", 0);
    point.rssi = entry.value("rssi", 0);
    point.hidden = entry.value("hidden", false);
    siteSurvey_.push_back(point);
  }
}

Bytes ModuleRegisters::get(uint8_t reg, const Bytes& otherwise) const {
  auto found = store_.find(reg);
  return found == store_.end() ? otherwise : found->second;
}

Bytes ModuleRegisters::shortValue(uint8_t reg) const {
  Bytes value = get(reg);
  // Pads with zeros or cuts to two bytes: a stored 05 answers 05 00.
  value.resize(2, '\0');
  return value;
}

}  // namespace modulefake
