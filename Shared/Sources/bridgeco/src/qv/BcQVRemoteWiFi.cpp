/*
 * Maps Wi-Fi tree variables to item numbers, which the constructors derive from the paths, and
 * makes requests by item. The network mode is sent as soon as it is set, but a profile is
 * collected cell by cell in the tree and leaves as a whole. Writing 1 to the profile control makes
 * tx read the row named by the current-profile variable and send its cells together. The cells and
 * the row number must therefore be stored before the control is written.
 */
#include "BcQVRemoteWiFi.h"

#include "BcWiFiState.h"
#include "FatalReport.h"
#include "QVTree.h"
#include "dbstrm.h"

namespace bcqv {
const char* const kWiFiEnabledPath = "6.6.7.0";
const char* const kProfileCtlPath = "6.6.7.1";
const char* const kCurProfilePath = "6.6.7.2";
const char* const kProfileRowPath = "6.6.7.3.i";
const char* const kSiteSurveyPath = "6.6.7.4.0";
const char* const kAccessPointPath = "6.6.7.5.0";
}  // namespace bcqv

namespace {
constexpr int kApplyProfile = 1;

// The table rule: longer than 10 characters; the first 7 are the prefix, the
// row runs from position 8 to the first "." at or after position 9, and the
// rest follows that ".".
constexpr std::size_t kShortestSplit = 11;
constexpr std::size_t kPrefixLength = 7;
constexpr std::size_t kRowStart = 8;
constexpr std::size_t kRowEndSearch = 9;

bool splitTablePath(const std::string& text, BcQVRemote::SplitPath& split) {
  if (text.size() < kShortestSplit) return false;
  std::size_t dot = text.find('.', kRowEndSearch);
  if (dot == std::string::npos) return false;
  split.prefix = text.substr(0, kPrefixLength);
  split.index = text.substr(kRowStart, dot - kRowStart);
  split.rest = text.substr(dot + 1);
  return true;
}

// The current-profile path is not among these, so a variable of this class built for it stops the
// program.
int integerItem(const QVPath& path) {
  const std::string& text = path.str();
  if (text == bcqv::kWiFiEnabledPath) return BC_WIFI_NETWORK_MODE;
  if (text == bcqv::kProfileCtlPath) return BC_WIFI_PROFILE;
  if (text == bcqv::kAccessPointPath) return BC_WIFI_CNXN_STATUS;
  DIE_ERROR("Invalid path: " << text);
}

}  // namespace

// Row 2 and column 3 give 6.6.7.3.2.3. The row has to fit a path level, which applyProfile tests
// before it calls this.
QVPath bcqv::profileCell(int row, unsigned char column) {
  QVPath cell(QVPath(kProfileRowPath), column);
  cell.setIndex(row);
  return cell;
}

BcQVRemoteIntegerWiFi::BcQVRemoteIntegerWiFi(const QVPath& path, int value, const std::string& name,
                                             int flags, unsigned size, int min, int max)
    : BcQVRemoteInteger(path, value, name, flags, size, min, max), item_(0) {
  cqv << "BcQVRemoteIntegerWiFi::BcQVRemoteIntegerWiFi() " << path_.str() << std::endl;
  item_ = integerItem(path_);
}

QVError BcQVRemoteIntegerWiFi::checkGet() {
  cqv << "BcQVRemoteIntegerWiFi::checkGet()" << std::endl;
  // The control's value is local and can be read at once; the other items report that they are not
  // available.
  if (isProfileCtl()) return QV_OK;
  return BcQVRemoteInteger::checkGet();
}

void BcQVRemoteIntegerWiFi::subscribe(QVObserver& observer, bool block) {
  cqv << "BcQVRemoteIntegerWiFi::subscribe()" << std::endl;
  if (isProfileCtl()) {
    resetProfileCtl();
    return;
  }
  BcQVRemoteInteger::subscribe(observer, block);
}

void BcQVRemoteIntegerWiFi::rx() {
  cqv << "BcQVRemoteIntegerWiFi::rx() " << path_.str() << std::endl;
  if (isProfileCtl()) {
    resetProfileCtl();
    return;
  }
  const BcQVRemoteRequests& requests = bcqv::requests();
  if (bcqv::requestInstalled(requests.refreshWiFiCfg != nullptr, "refreshWiFiCfg"))
    requests.refreshWiFiCfg(item_);
}

// Through the tree, so observers learn that the command is done.
void BcQVRemoteIntegerWiFi::resetProfileCtl() { theQVTree.set(path_, 0, false); }

void BcQVRemoteIntegerWiFi::tx() {
  int value = 0;
  if (isProfileCtl()) {
    theQVTree.get(path_, value);
    // A 0 from resetProfileCtl that arrives here differs from kApplyProfile, so a reset does not
    // apply a profile.
    if (value == kApplyProfile) applyProfile();
    return;
  }
  // A connection status that was set ends here: of the items left, only the network mode is sent.
  if (item_ != BC_WIFI_NETWORK_MODE) return;
  theQVTree.get(path_, value);
  const BcQVRemoteRequests& requests = bcqv::requests();
  if (bcqv::requestInstalled(requests.setWiFiCfgValue != nullptr, "setWiFiCfgValue"))
    requests.setWiFiCfgValue(BC_WIFI_NETWORK_MODE, value);
}

// The pass phrase is read unmasked: it goes to the module, not to a reader.
void BcQVRemoteIntegerWiFi::applyProfile() {
  int row = 0;
  // The range test below comes before the lookup, so profileCell is given only rows that a path
  // level can hold.
  theQVTree.get(QVPath(bcqv::kCurProfilePath), row);
  // A row the table does not have would send an empty profile and wipe the
  // module's Wi-Fi settings.
  if (row < 0 || row > PATH_LEVEL_MAX ||
      !theQVTree.exists(bcqv::profileCell(row, bcqv::kProfileSsid))) {
    cqv << "BcQVRemoteIntegerWiFi::tx() no profile row " << row << ", nothing sent" << std::endl;
    return;
  }
  std::string ssid, security, cipher, passPhrase;
  theQVTree.get(bcqv::profileCell(row, bcqv::kProfileSsid), ssid);
  theQVTree.get(bcqv::profileCell(row, bcqv::kProfileSecurity), security);
  theQVTree.get(bcqv::profileCell(row, bcqv::kProfileEncryption), cipher);
  theQVTree.getUnmasked(bcqv::profileCell(row, bcqv::kProfilePassword), passPhrase);
  // One request carries the four settings, so the module is not handed a new SSID apart from its
  // pass phrase.
  BcWiFiState profile;
  profile.setSsid(ssid);
  profile.setSecurity(security);
  profile.setWpaCipher(cipher);
  profile.setPassPhrase(passPhrase);
  const BcQVRemoteRequests& requests = bcqv::requests();
  if (bcqv::requestInstalled(requests.setWiFiCfgString != nullptr, "setWiFiCfgString"))
    requests.setWiFiCfgString(BC_WIFI_PROFILE, profile.toString());
}

BcQVRemoteStringWiFi::BcQVRemoteStringWiFi(const QVPath& path, const std::string& value,
                                           const std::string& name, int flags, unsigned minLen,
                                           unsigned maxLen)
    : BcQVRemoteString(path, value, name, flags, minLen, maxLen), item_(0) {
  cqv << "BcQVRemoteStringWiFi::BcQVRemoteStringWiFi() " << path_.str() << std::endl;
  static const struct {
    unsigned char column;
    int item;
  } kColumns[] = {{bcqv::kProfileSsid, BC_WIFI_SSID},
                  {bcqv::kProfileSecurity, BC_WIFI_SECURITY},
                  {bcqv::kProfileEncryption, BC_WIFI_WPA_CIPHER},
                  {bcqv::kProfilePassword, BC_WIFI_PASS_PHRASE}};
  // Each column serves as a pattern: 6.6.7.3.4.1 has rest 1 and becomes BC_WIFI_SECURITY. A column
  // above 3 matches none and stops the program below.
  for (const auto& column : kColumns) {
    if (isProfileTableEntry(QVPath(QVPath(bcqv::kProfileRowPath), column.column))) {
      item_ = column.item;
      return;
    }
  }
  // The site survey path has 9 characters, too few to split, so it passes the loop unmatched.
  if (path_.str() != bcqv::kSiteSurveyPath) DIE_ERROR("Invalid path: " << path_.str());
  item_ = BC_WIFI_SITE_SURVEY;
}

void BcQVRemoteStringWiFi::rx() {
  // The request names the item but no row, so rows 1 and 4 of the same column ask for the same
  // thing.
  const BcQVRemoteRequests& requests = bcqv::requests();
  if (bcqv::requestInstalled(requests.refreshWiFiCfg != nullptr, "refreshWiFiCfg"))
    requests.refreshWiFiCfg(item_);
}

bool BcQVRemoteStringWiFi::isProfileTableEntry(const QVPath& pattern) {
  SplitPath patternSplit;
  if (!splitTablePath(path_.str(), rpo_) || !splitTablePath(pattern.str(), patternSplit))
    return false;
  // The row is not compared; it stays in rpo_.index. After a mismatch rpo_ still holds this
  // variable's own parts.
  if (rpo_.prefix != patternSplit.prefix || rpo_.rest != patternSplit.rest) return false;
  cqv << "BcQVRemoteStringWiFi::isProfileTableEntry()  YES  rpo: " << rpo_.prefix << " "
      << rpo_.index << " " << rpo_.rest << std::endl;
  return true;
}
