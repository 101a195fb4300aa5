/*
 * Connects tree variables to settings held in the streaming module through one program-wide table
 * of function pointers. A subscription leads to rx, which picks the refresh request by the
 * variable's path. A typed set stores first and then runs tx, which reads the values back from the
 * tree and hands them on. Handlers have to be installed before the variables are used, because a
 * request without one is logged and dropped. The device id stays outside rx and tx and tracks for
 * itself whether its text still counts.
 */
#include "BcQVRemote.h"

#include "FatalReport.h"
#include "QVTree.h"
#include "dbstrm.h"

namespace bcqv {
const char* const kDeviceNamePath = "6.3.7.9.1";
const char* const kAssignMethodPath = "6.3.7.9.0.2";
const char* const kAdminIpPath = "6.3.7.9.0.3";
const char* const kAdminNetmaskPath = "6.3.7.9.0.4";
const char* const kAdminGatewayPath = "6.3.7.9.0.5";
const char* const kAdminDnsPath = "6.3.7.9.0.6";
const char* const kAcpDeviceIdPath = "6.6.1.3.0";

namespace {
// A local static exists from the first call on, even during static initialisation, and the empty
// braces leave its entries null until a program installs its own.
BcQVRemoteRequests& installed() {
  static BcQVRemoteRequests table{};
  return table;
}
}  // namespace

const BcQVRemoteRequests& requests() { return installed(); }

// A request nobody installed: the value simply is not refreshed or sent.
bool requestInstalled(bool isInstalled, const char* name) {
  if (isInstalled) return true;
  cqv << "BcQVRemote: no handler installed for " << name << std::endl;
  return false;
}
}  // namespace bcqv

BcQVRemoteRequests BCQV_InstallRequests(const BcQVRemoteRequests& requests) {
  // The table is replaced whole: an entry that is null in the new one is gone even if the old one
  // had it. The returned copy lets a caller put the old table back.
  BcQVRemoteRequests previous = bcqv::installed();
  bcqv::installed() = requests;
  return previous;
}

namespace {
std::string treeText(const char* path) {
  std::string text;
  theQVTree.get(QVPath(path), text);
  return text;
}

bool accepted(int result) { return result != QV_REJECTED; }
}  // namespace

std::map<std::string, int> BcQVRemote::paramByPath;

BcQVRemote::BcQVRemote(const QVPath& path) : path_(path) {
  cqv << "BcQVRemote::BcQVRemote() " << path_.str() << std::endl;
  // The first variable built fills the map for all. Paths can share a kind: 6.3.7.9.0.0 and
  // 6.3.7.9.0.3 both refresh BC_NET_IP_ADDRESS.
  if (!paramByPath.empty()) return;
  paramByPath = {
      {"6.3.7.9.0.0", BC_NET_IP_ADDRESS}, {"6.3.7.9.0.1", BC_NET_MAC_ADDRESS},
      {"6.3.7.9.0.2", BC_NET_DHCP},       {"6.3.7.9.0.3", BC_NET_IP_ADDRESS},
      {"6.3.7.9.0.4", BC_NET_NETMASK},    {"6.3.7.9.0.5", BC_NET_GATEWAY},
      {"6.3.7.9.0.6", BC_NET_DNS1},       {"6.3.7.9.0.7", BC_NET_NETMASK},
      {"6.3.7.9.0.8", BC_NET_GATEWAY},    {"6.3.7.9.0.9", BC_NET_DNS1},
  };
}

BcQVRemote::~BcQVRemote() {}

bool BcQVRemote::hasHandler() { return paramByPath.count(path_.str()) != 0; }

void BcQVRemote::rx() {
  cqv << "BcQVRemote::rx()" << std::endl;
  const BcQVRemoteRequests& requests = bcqv::requests();
  // The device name has to be handled first: it is not in paramByPath, so further down it would
  // end in DIE_ERROR.
  if (path_.str() == bcqv::kDeviceNamePath) {
    if (bcqv::requestInstalled(requests.refreshDeviceName != nullptr, "refreshDeviceName"))
      requests.refreshDeviceName();
    return;
  }
  // This also keeps the lookup below from inserting an unknown path with kind 0.
  if (!hasHandler()) DIE_ERROR("Could not find handler for QV Path " << path_.str());
  if (bcqv::requestInstalled(requests.refreshNetworkCfg != nullptr, "refreshNetworkCfg"))
    requests.refreshNetworkCfg(paramByPath[path_.str()]);
}

void BcQVRemote::tx() {
  cqv << "BcQVRemote::tx()" << std::endl;
  const BcQVRemoteRequests& requests = bcqv::requests();
  const std::string& path = path_.str();
  if (path == bcqv::kDeviceNamePath) {
    if (bcqv::requestInstalled(requests.setDeviceName != nullptr, "setDeviceName"))
      requests.setDeviceName(treeText(bcqv::kDeviceNamePath));
    return;
  }
  // The address, netmask, gateway and DNS must be in the tree before the method is written, since
  // setting one of those paths matches no branch here and sends nothing. Method 0 passes true as
  // the first argument, any other value false.
  if (path == bcqv::kAssignMethodPath) {
    int assignMethod = 0;
    theQVTree.get(QVPath(bcqv::kAssignMethodPath), assignMethod);
    // The text form escapes a "|" inside an address, so it reads back whole.
    BcNetworkSettings settings(assignMethod == 0, treeText(bcqv::kAdminIpPath),
                               treeText(bcqv::kAdminNetmaskPath), treeText(bcqv::kAdminGatewayPath),
                               treeText(bcqv::kAdminDnsPath), "");
    if (bcqv::requestInstalled(requests.setNetworkCfg != nullptr, "setNetworkCfg"))
      requests.setNetworkCfg(settings);
  }
}

void BcQVRemote::subscribe(bool block) {
  cqv << "BcQVRemote::subscribe()" << std::endl;
  // The call is virtual, so a Wi-Fi variable refreshes its own item; a blocking subscription sends
  // no request.
  if (!block) rx();
}

QVError BcQVRemote::checkGet() {
  cqv << "BcQVRemote::checkGet()" << std::endl;
  return QV_NOT_AVAILABLE;
}

BcQVRemoteInteger::BcQVRemoteInteger(const QVPath& path, int value, const std::string& name,
                                     int flags, unsigned size, int min, int max)
    : BcQVRemote(path), QVInteger(value, name, flags, size, min, max) {
  cqv << "BcQVRemoteInteger::BcQVRemoteInteger() " << path_.str() << std::endl;
}

int BcQVRemoteInteger::set(int value, bool check) {
  cqv << "BcQVRemoteInteger::set() val=" << value << std::endl;
  int result = QVInteger::set(value, check);
  // The store must come first, because tx takes the value from the tree and not from the argument.
  if (accepted(result)) tx();
  return result;
}

int BcQVRemoteInteger::set(const std::string& value, bool) {
  cqv << "BcQVRemoteInteger::set() str=" << value << std::endl;
  return QV_REJECTED;
}

QVError BcQVRemoteInteger::checkGet() {
  cqv << "BcQVRemoteInteger::checkGet()" << std::endl;
  return BcQVRemote::checkGet();
}

void BcQVRemoteInteger::subscribe(QVObserver&, bool block) {
  cqv << "BcQVRemoteInteger::subscribe()" << std::endl;
  BcQVRemote::subscribe(block);
}

BcQVRemoteString::BcQVRemoteString(const QVPath& path, const std::string& value,
                                   const std::string& name, int flags, unsigned minLen,
                                   unsigned maxLen)
    : BcQVRemote(path), QVString(value, name, flags, minLen, maxLen) {}

int BcQVRemoteString::set(int, bool) {
  cqv << "BcQVRemoteString::set()" << std::endl;
  return QV_REJECTED;
}

int BcQVRemoteString::set(const std::string& value, bool check) {
  cqv << "BcQVRemoteString::set()" << std::endl;
  int result = QVString::set(value, check);
  // A Wi-Fi text matches neither path in this tx, so it is only stored until the profile control
  // sends its row.
  if (accepted(result)) BcQVRemote::tx();
  return result;
}

QVError BcQVRemoteString::checkGet() {
  cqv << "BcQVRemoteString::checkGet()" << std::endl;
  return QV_NOT_AVAILABLE;
}

void BcQVRemoteString::subscribe(QVObserver&, bool block) {
  cqv << "BcQVRemoteString::subscribe()" << std::endl;
  BcQVRemote::subscribe(block);
}

QVAcpIdString::QVAcpIdString(const std::string& name)
    : QVString("", name, QVLeaf::ReadOnly, 0, 0x7FFFFFFF), valid_(false) {}

QVError QVAcpIdString::get(std::string& value) {
  cqv << "QVError QVAcpIdString::get(std::string&)" << std::endl;
  // After a new subscription the old text is still in value_, but it is withheld until the next
  // store.
  if (!valid_) return QV_NOT_AVAILABLE;
  return QVString::get(value);
}

int QVAcpIdString::set(const std::string& value, bool check) {
  cqv << "QVAcpIdString::set(std::string& \"" << value << "\")" << std::endl;
  if (check && checkSet(value) != QV_OK) return QV_REJECTED;
  value_ = value;
  valid_ = true;
  return QV_CHANGED;
}

QVError QVAcpIdString::checkGet() {
  cqv << "QVError QVAcpIdString::checkGet()" << std::endl;
  return valid_ ? QV_OK : QV_NOT_AVAILABLE;
}

void QVAcpIdString::subscribe(QVObserver&, bool) {
  cqv << "QVAcpIdString::subscribe()" << std::endl;
  // Cleared before the request: if the handler stored the answer during the call, clearing
  // afterwards would discard it.
  valid_ = false;
  const BcQVRemoteRequests& requests = bcqv::requests();
  if (bcqv::requestInstalled(requests.requestAcpDeviceId != nullptr, "requestAcpDeviceId"))
    requests.requestAcpDeviceId();
}
