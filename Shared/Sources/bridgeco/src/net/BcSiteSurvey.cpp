/*
 * Gathers the parts of a Wi-Fi site survey into one XML text and turns it into entries of the
 * Wi-Fi state. process is the entry point: a part that begins with the start tag opens a list,
 * later parts are appended, and the end tag triggers parse, which reads the access points one by
 * one and hands them to BcWiFiState. Entries are added to those the state already holds; nothing
 * here clears an earlier survey.
 */
#include "BcSiteSurvey.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "StringUtils.h"
#include "dbstrm.h"

namespace {
const char* const kWhere = "BcModule::processWiFiSiteSurvey()";
const char* const kListTag = "bss_list";
const char* const kListStart = "<bss_list";
const char* const kListEnd = "</bss_list>";

const char* const kExcellent = "Excellent";
const char* const kFair = "Fair";
const char* const kPoor = "Poor";
const char* const kNotInRange = "Not in range";
const char* const kUnsecured = "Unsecured";
// The module's name for an open network in its Wi-Fi security register.
const char* const kModuleUnsecure = "UNSECURE";

constexpr int kExcellentFrom = 67;
constexpr int kFairFrom = 37;
constexpr int kPercentMax = 100;

bool startsWith(const std::string& text, const char* prefix) {
  // compare clips the count to the length of text, so a text shorter than the prefix simply does
  // not match.
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// The text of the first child element of that name; null when there is no
// such element or it holds no text.
const char* childText(const TiXmlElement& parent, const char* name) {
  const TiXmlElement* child = parent.FirstChildElement(name);
  return child != nullptr ? child->GetText() : nullptr;
}

// A decimal integer with nothing but blanks around it.
bool readInteger(const char* text, int& value) {
  if (text == nullptr) return false;
  char* end = nullptr;
  // strtol sets errno only on failure, so a value left by an earlier call would look like an
  // overflow.
  errno = 0;
  long number = strtol(text, &end, 10);
  // The INT_MIN and INT_MAX tests matter where long is wider than int. On each failure value stays
  // untouched, so the caller's default survives.
  if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  if (*end != '\0') return false;
  value = static_cast<int>(number);
  return true;
}

void readQuality(const TiXmlElement& accessPoint, BcSiteSurveyEntry& entry) {
  const char* text = childText(accessPoint, "quality");
  // A missing quality leaves the text empty, while one that is present but not a number becomes
  // "Poor".
  if (text == nullptr) return;
  int percent = 0;
  if (!readInteger(text, percent)) {
    cbcrx << kWhere << " quality is not a number: " << text << std::endl;
    entry.quality = kPoor;
    return;
  }
  entry.quality = siteSurveyQuality(percent);
}

// Every word rewrites the security text, so the last one decides, with the
// WPA kinds and ciphers gathered from the words so far.
void readSecurity(const TiXmlElement& accessPoint, BcSiteSurveyEntry& entry) {
  const TiXmlElement* list = accessPoint.FirstChildElement("security_list");
  if (list == nullptr) return;
  bool wpa = false, wpa2 = false, aes = false, tkip = false;
  for (const TiXmlElement* item = list->FirstChildElement(); item != nullptr;
       item = item->NextSiblingElement()) {
    std::string word = item->GetText() != nullptr ? item->GetText() : "";
    StringUtils::toUpper(word);
    if (startsWith(word, "WPA")) {
      // "WPA2" also begins with "WPA", so the longer prefix has to be told apart before the plain
      // kind is recorded.
      if (startsWith(word, "WPA2"))
        wpa2 = true;
      else
        wpa = true;
      if (word == "WPAAES" || word == "WPA2AES") aes = true;
      if (word == "WPATKIP" || word == "WPA2TKIP") tkip = true;
      // For the words WPATKIP and WPA2AES the first gives "WPA PSK" with TKIP; the second then
      // gives "WPA/WPA2 PSK" with AES, since AES is tested before TKIP.
      entry.security = wpa && wpa2 ? "WPA/WPA2 PSK" : wpa2 ? "WPA2 PSK" : "WPA PSK";
      if (aes)
        entry.encryption = "AES";
      else if (tkip)
        entry.encryption = "TKIP";
    } else if (word == "NONE" || word == kModuleUnsecure) {
      entry.security = kUnsecured;
    } else {
      entry.security = word;
    }
  }
}

BcSiteSurveyEntry readAccessPoint(const TiXmlElement& accessPoint) {
  BcSiteSurveyEntry entry;
  // The results are ignored on purpose of the defaults: a missing or malformed channel or rssi
  // stays 0.
  readInteger(childText(accessPoint, "channel"), entry.channel);
  readInteger(childText(accessPoint, "rssi"), entry.rssi);
  // Text other than "0" or "1" keeps the default, false.
  if (const char* ibss = childText(accessPoint, "ibss")) {
    if (strcmp(ibss, "0") == 0) entry.ibss = false;
    if (strcmp(ibss, "1") == 0) entry.ibss = true;
  }
  if (const char* standard = childText(accessPoint, "phytype")) entry.standard = standard;
  if (const char* ssid = childText(accessPoint, "ssid")) entry.ssid = ssid;
  readQuality(accessPoint, entry);
  readSecurity(accessPoint, entry);
  return entry;
}

// The network the module is configured for, when the survey did not see it.
BcSiteSurveyEntry notInRangeEntry(const BcWiFiState& wifi) {
  BcSiteSurveyEntry entry;
  // Marked connected although it was not seen, so that addSiteSurveyEntry puts it at the front.
  // Channel and rssi stay 0.
  entry.connected = true;
  entry.ssid = wifi.ssid();
  entry.security = wifi.security() == kModuleUnsecure ? kUnsecured : wifi.security();
  entry.encryption = wifi.wpaCipher();
  entry.quality = kNotInRange;
  return entry;
}

void logSurvey(const BcWiFiState& wifi) {
  if (!cbcrx) return;  // switched off: spare the JSON and the table
  cbcrx << kWhere << wifi.siteSurvey().size() << " Access Points:" << std::endl;
  cbcrx << wifi.siteSurveyJson(true, true) << std::endl;
  cbcrx << std::endl;
  cbcrx << wifi.printSiteSurvey() << std::endl << std::endl;
}
}  // namespace

std::string siteSurveyQuality(int percent) {
  // A percentage above 100 fails both tests: 101 gives "Poor", and so does a negative number.
  if (percent >= kExcellentFrom && percent <= kPercentMax) return kExcellent;
  if (percent >= kFairFrom && percent < kExcellentFrom) return kFair;
  return kPoor;
}

void BcSiteSurvey::process(const std::string& part, BcWiFiState& wifi, bool wirelessNetwork) {
  // A start tag is accepted in every state, so a new list replaces an unfinished one. The tag must
  // be at the very beginning of the part.
  if (startsWith(part, kListStart)) {
    state_ = kCollecting;
    buffer_.clear();
  } else if (state_ != kCollecting) {
    // Appending to a finished list would parse it, and add its entries, again.
    cbcrx << kWhere << " dropping a site survey part outside a list" << std::endl;
    return;
  }
  // Checked before appending, so the buffer cannot grow past kMaxText. Setting kComplete makes the
  // remaining parts of the dropped list be ignored until the next start tag.
  if (buffer_.size() + part.size() > kMaxText) {
    cbcrx << kWhere << " site survey longer than " << kMaxText << " bytes, dropped" << std::endl;
    buffer_.clear();
    state_ = kComplete;
    return;
  }
  // The end tag may straddle the previous part and this one.
  size_t searchFrom = buffer_.size() >= strlen(kListEnd) ? buffer_.size() - strlen(kListEnd) : 0;
  // The end tag has 11 characters: with 100 bytes buffered the search starts at 89, which finds a
  // split tag without scanning the earlier parts again.
  buffer_ += part;
  if (buffer_.find(kListEnd, searchFrom) == std::string::npos) {
    state_ = kCollecting;
    return;
  }
  // The list counts as ended even when parse rejects it; the buffer keeps its text until the next
  // start tag.
  parse(wifi, wirelessNetwork);
  state_ = kComplete;
}

void BcSiteSurvey::parse(BcWiFiState& wifi, bool wirelessNetwork) {
  TiXmlDocument document;
  document.Parse(buffer_.c_str());
  // A list that does not parse as a whole adds no entry.
  if (document.Error()) {
    cbcrx << kWhere << " error parsing WiFi Site Survey string: " << buffer_ << std::endl;
    return;
  }
  if (cbcrx) {
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    document.Accept(&printer);
    cbcrx << kWhere << " Site Survey string:" << std::endl << printer.Str();
  }
  const TiXmlNode* first = document.FirstChild();
  const TiXmlElement* list = first != nullptr ? first->ToElement() : nullptr;
  // process tests only a prefix, which a longer tag name would also pass; here the whole name is
  // compared.
  if (list == nullptr || list->ValueStr() != kListTag) {
    cbcrx << "ERROR!! First child should be bss_list but is "
          << (first != nullptr ? first->Value() : "nothing") << std::endl;
    return;
  }

  bool connectedSeen = false;
  for (const TiXmlElement* accessPoint = list->FirstChildElement(); accessPoint != nullptr;
       accessPoint = accessPoint->NextSiblingElement()) {
    BcSiteSurveyEntry entry = readAccessPoint(*accessPoint);
    // Several access points may share the SSID. Each is marked connected and inserted at the
    // front, so the last of them in the list ends up first.
    if (wirelessNetwork && entry.ssid == wifi.ssid()) {
      entry.connected = true;
      connectedSeen = true;
    }
    wifi.addSiteSurveyEntry(entry);
  }
  // The configured network is added by hand only when the survey lacks it, the module reports a
  // wireless network and its connection status is 0.
  if (!connectedSeen && wirelessNetwork && wifi.cnxnStatus() == 0)
    wifi.addSiteSurveyEntry(notInRangeEntry(wifi));
  logSurvey(wifi);
}
