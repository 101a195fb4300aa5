// The module's configuration entries (slash-separated paths) and persistent
// parameters (keys), both on register 69 "CnE". A request is [operation]
// [length][path or key][value]; the module answers a read with the value as
// text and nothing else, so the proxy files each answer under the last path
// it asked for.
#include <sstream>
#include <string>

#include "BcModule.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "TimeVal.h"
#include "Timer.h"
#include "dbstrm.h"

namespace {

enum CneOperation : uint8_t {
  kReadEntry = 0x52,      // R
  kWriteEntry = 0x57,     // W
  kReadPersParam = 0x50,  // P
  kWritePersParam = 0x55, // U
};

// [operation][length] before the path.
constexpr size_t kCneHeaderSize = 2;

const char kNetworkModePath[] = "Application/NetIF/mode";
const char kWirelessMode[] = "wireless";
const char kVendorVersionPath[] = "cneGroup/VendorVersion";

// The module needs this long to store one written entry.
TimeVal cneWritePause(1, 0);

// The path checks of the request operations: callers' errors, fatal. The
// conditions print as the operation's source names them.
void checkPath(const std::string& path, const char* operation, const char* what, const char* tooLong,
               const char* empty) {
  ASSERT_MSG_SHOWN(path.length() <= BcModule::kMaxCnePath, tooLong,
                   "BcModule::" << operation << "() " << what << " length is " << path.length() << ", must be <256");
  ASSERT_MSG_SHOWN(path.length() > 0, empty, "BcModule::" << operation << "() " << what << " is an empty string");
}

void checkEntryPath(const std::string& path) {
  checkPath(path, "reg69_cne", "path", "path.length() < 256", "path.length() > 0");
}

void checkMapKey(const std::string& key) {
  checkPath(key, "reg69_cne", "path", "key.length() < 256", "key.length() > 0");
}

void checkPersParamKey(const std::string& key) {
  checkPath(key, "reg69_persParam", "key", "key.length() < 256", "key.length() > 0");
}

}  // namespace

void BcModule::sendCne(uint8_t operation, const std::string& path, const std::string& tail) {
  std::string block{static_cast<char>(operation), static_cast<char>(path.size())};
  block += path;
  block += tail;
  sendCmd(BcCmd(BC_CMD_LONG_WRITE, BC_REG_CNE, block.data(), static_cast<int>(block.size())));
}

void BcModule::reg69_cne(const std::string& path) {
  checkEntryPath(path);
  sendCne(kReadEntry, path, "");
  cneQuery_ = path;
}

void BcModule::reg69_cne(const std::string& path, const std::string& value) {
  checkEntryPath(path);
  if (kCneHeaderSize + path.size() + value.size() > BC_CMD_MAX_LONG_DATA) {
    cbctx << "BcModule::reg69_cne() value of " << value.size() << " bytes for " << path
          << " does not fit a packet, not sent" << std::endl;
    return;
  }
  // The module takes an empty value as one zero byte.
  sendCne(kWriteEntry, path, value.empty() ? std::string(1, '\0') : value);
  cneQuery_.clear();
}

void BcModule::reg69_cne(const std::map<std::string, std::string>& entries,
                         std::function<void()> written) {
  for (const auto& [key, value] : entries) {
    cneSteps_.push_back({[this, key = key, value = value] {
                           // Checked one by one: the entries before a bad
                           // one have gone out.
                           checkMapKey(key);
                           std::string saved = cneQuery_;
                           reg69_cne(key, value);
                           cneQuery_ = saved;
                         },
                         true});
  }
  if (written) cneSteps_.push_back({std::move(written), false});
  runCneSteps();
}

// Runs the steps until one asks for a pause; a step that starts another map
// only adds to the queue this loop works through.
void BcModule::runCneSteps() {
  if (cneRunning_ || cneWaiting_) return;
  cneRunning_ = true;
  while (!cneSteps_.empty()) {
    CneStep step = std::move(cneSteps_.front());
    cneSteps_.pop_front();
    step.action();
    const uint16_t ticks = TIMER_TicksAtLeast(cneWritePause.totalMicroseconds());
    if (step.pauseAfter && ticks != 0) {
      cneWaiting_ = true;
      cnePause_.start(ticks);
      break;
    }
  }
  cneRunning_ = false;
}

void BcModule::endCnePause() {
  cneWaiting_ = false;
  runCneSteps();
}

void BcModule::setCneWritePause(const TimeVal& pause) { cneWritePause = pause; }

void BcModule::reg69_persParam(const std::string& key) {
  checkPersParamKey(key);
  sendCne(kReadPersParam, key, "");
  cneQuery_ = kPersParamPrefix + key;
}

void BcModule::reg69_persParam(const std::string& key, uint8_t value) {
  checkPersParamKey(key);
  sendCne(kWritePersParam, key, std::string{static_cast<char>(value), '\0', '\0', '\0'});
  cneQuery_.clear();
}

std::string BcModule::cneValue(const std::string& path) const {
  auto entry = cneCache_.find(path);
  return entry == cneCache_.end() ? std::string() : entry->second;
}

void BcModule::processCneAnswer(const BcCmd& cmd) {
  std::string value = cmd.getString();
  // An answer with no read pending (none sent yet, or a write came last)
  // belongs to no path; filing it would invent an entry. It may be the late
  // answer to a read of a password, so only its length is logged.
  if (cneQuery_.empty()) {
    cbcrx << "!!!  Warning: ignoring CnE Entry [  = " << BcReg::secretText(value.size()) << " ]" << std::endl;
    return;
  }
  cneCache_[cneQuery_] = value;
  if (value.empty()) return;
  if (cneQuery_ == kNetworkModePath) {
    wifiState_.setNetworkMode(value == kWirelessMode ? 1 : 0);
  } else if (cneQuery_ == kVendorVersionPath) {
    vendorVersion_ = value;
  }
}

std::string BcModule::printedPacket(const BcCmd& cmd) const {
  if (cmd.getReg() == BC_REG_CNE && BcReg::isSecretCnePath(cneQuery_)) return printedWithValueHidden(cmd);
  std::ostringstream out;
  out << cmd;
  return out.str();
}
