// The module task's status operations: the module's device status, its
// version texts (kept in the module info file for the board's tools), its
// device name and the watchdog poll, the attached USB device, the language,
// the AirPlay and Spotify services, volumes and leaving a party.
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "DevicePath.h"
#include "FatalReport.h"
#include "Msg.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "StreamerUtil.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/BcModuleStreamerTaskStatus.cpp");

namespace {

using Type = StreamerTaskType;
namespace SE = StreamerEvent;

// Version kinds (ModuleVersion's d1) and their tags in the info file.
enum VersionKind : int {
  kVersionBootLoader = 0,
  kVersionCne = 1,
  kVersionImage = 2,
  kVersionVendor = 3,
};
// formatVersion's layouts.
constexpr int kLayoutDotted = BcModuleStreamerTask::kVersionLayoutDotted;
constexpr int kLayoutPrefix = BcModuleStreamerTask::kVersionLayoutPrefix;
constexpr size_t kPrefixLength = 8;
constexpr size_t kDottedStart = 12;
constexpr size_t kDottedLength = 4;
constexpr size_t kNumberStart = 16;
const char* const kMissing = "X";
const char* const kVendorVersionPath = "cneGroup/VendorVersion";

// The module's language codes by Locale language id.
const int kModuleLanguage[] = {
    3,  // Undefined: English
    3,  // English
    2,  // Chinese
    5,  // German
    6,  // Russian
    1,  // Arabic
    4,  // French
    7,  // Spanish
};

// ACP Session: the value written to start the coprocessor session.
constexpr uint8_t kAcpSessionStart = 2;
enum AirplayPass : int { kAirplayRead = 0, kAirplayWrite = 1, kAirplayWait = 2 };

// External control states the module reports and the answers to them.
constexpr int kControlReleased = 0;
constexpr int kControlTaken = 3;
constexpr uint8_t kControlReleaseAck = 2;
constexpr uint8_t kControlTakeAck = 4;
// MasterVolumeInit's service: AirPlay.
constexpr int kAppleTarget = 3;

const char* const kAirTunesPasswordPath = "AirTunes/Password";
const char* const kNapVolumePath = "System/Nap/VolumeControl";
// SetNapVolumeEnable's pauses around its write, in ticks of 10 ms.
constexpr int kNapVolumeDelay = 100;
enum NapVolumePass : int { kNapDelayFirst = 0, kNapWrite = 1, kNapDone = 2 };

constexpr uint8_t kSpotifyStart = 1;
// WHAZoneControlSettings [0x31, 0]: the character "1", leave the party.
constexpr uint8_t kWhaLeaveParty = 0x31;

void logTo(std::ostream& stream, const char* name) {
  stream << "BcModuleStreamerTask::" << name << "()" << std::endl;
}

// The four bytes of the decimal number the text starts with, most
// significant first, two digits each at least; 0 when no number of 32 bits
// is there.
std::string dottedNumber(const std::string& text) {
  uint64_t number = 0;
  size_t digits = 0;
  for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    number = number * 10 + static_cast<unsigned>(text[i] - '0');
    if (number > UINT32_MAX) {
      number = 0;
      break;
    }
  }
  if (digits == 0) number = 0;
  std::ostringstream out;
  out << std::setfill('0');
  for (int shift = 24; shift >= 0; shift -= 8) out << std::setw(2) << ((number >> shift) & 0xff);
  return out.str();
}

}  // namespace

// ---- Versions and the module info file ----

std::string BcModuleStreamerTask::formatVersion(const std::string& raw, int kind) {
  if (kind == kLayoutPrefix) return raw.substr(0, kPrefixLength);
  if (kind != kLayoutDotted) return raw;
  const std::string head =
      raw.size() < kDottedStart ? kMissing : raw.substr(kDottedStart, kDottedLength);
  const std::string number = raw.size() < kNumberStart ? kMissing : raw.substr(kNumberStart);
  return head + "." + dottedNumber(number);
}

std::string BcModuleStreamerTask::infoFilePath() const {
  return devicePath(kInfoFileBase + std::to_string(moduleIndex_));
}

void BcModuleStreamerTask::writeInfoFile(const std::string& tag, const std::string& value) {
  cstrmtask << "BcModuleStreamerTask::writeInfoFile() " << tag << "=" << value << std::endl;
  const std::string path = infoFilePath();
  const std::string entry = tag + "=";
  std::vector<std::string> lines;
  bool found = false;
  std::ifstream in(path);
  for (std::string line; in && std::getline(in, line);) {
    if (line.empty()) continue;
    if (line.find(entry) != std::string::npos) {
      line = entry + value;
      found = true;
    }
    lines.push_back(line);
  }
  in.close();
  if (!found) lines.push_back(entry + value);
  // A folder that is not there leaves the file unwritten; the task goes on.
  std::ofstream out(path, std::ios::trunc);
  if (!out) return;
  for (const std::string& line : lines) out << line << "\n";
}

void BcModuleStreamerTask::moduleVersion() {
  const int kind = static_cast<int>(d1());
  cstrmtask << "BcModuleStreamerTask::moduleVersion() version type " << kind << std::endl;
  if (step_ == 0) {
    logOperation("moduleVersion");
    if (kind == kVersionVendor)
      bcModule()->reg69_cne(kVendorVersionPath);
    else
      bcModule()->versionRead(kind);
    step_ = 1;
    return;
  }
  BcModule& module = *bcModule();
  switch (kind) {
    case kVersionBootLoader:
      writeInfoFile("BSL", formatVersion(module.bslVersion(), kLayoutPrefix));
      break;
    case kVersionCne:
      writeInfoFile("CNE", formatVersion(module.cneVersion(), kLayoutDotted));
      break;
    case kVersionImage:
      writeInfoFile("IMG", formatVersion(module.imageVersion(), kLayoutDotted));
      break;
    case kVersionVendor: writeInfoFile("VND", module.vendorVersion()); break;
    default: break;
  }
  postTo(pSession()->name(), Msg(SE::BridgeCoVersionStatus, 1, reqID()));
  taskDone();
}

// ---- Status reads ----

void BcModuleStreamerTask::readStatusAfterKeys() {
  statusRead_ = bcModule()->reg17_deviceStatusRead();
}

bool BcModuleStreamerTask::awaitsRead(int ticket) const {
  return type() != StreamerTaskType::None && ticket != kNoTicket && ticket == statusRead_;
}

bool BcModuleStreamerTask::endsAtStatusRead() {
  if (bcModule()->isAwaited(statusRead_)) return false;
  if (bcModule()->isAnswered(statusRead_)) {
    request().markModuleAnswered();
  } else {
    cstrmtask << "BcModuleStreamerTask::" << StreamerTask::typeName(type())
              << " the module did not answer its status read" << std::endl;
  }
  taskDone();
  return true;
}

// Whether the module has started is the task processor's to wait for (it
// takes no task before): the task ends with the answer.
void BcModuleStreamerTask::moduleStatus() {
  logOperation("moduleStatus");
  if (step_ == 0) {
    readStatusAfterKeys();
    step_ = 1;
    return;
  }
  endsAtStatusRead();
}

void BcModuleStreamerTask::deviceName() {
  if (step_ == 0) {
    bcModule()->reg88_deviceNameRead();
    step_ = 1;
    return;
  }
  if (type() == Type::WdPollModule) {
    taskProc()->post(Msg(SE::WdPollResponse, 1, 0));
  } else {
    Msg status(SE::DeviceNameStatus, 0, 0);
    status.sData = bcModule()->deviceName();
    taskProc()->post(status);
  }
  taskDone();
}

void BcModuleStreamerTask::devAttachStatus() {
  logOperation("devAttachStatus");
  if (step_ == 0) {
    bcModule()->reg122_devAttachStatusRead();
    step_ = 1;
    return;
  }
  taskDone();
}

void BcModuleStreamerTask::setLanguage() {
  const uint32_t language = d1();
  ASSERT_MSG(language < sizeof kModuleLanguage / sizeof kModuleLanguage[0],
             "Inavlid language type " << language);
  bcModule()->reg47_language(kModuleLanguage[language]);
  taskDone();
}

// ---- AirPlay and Spotify ----

void BcModuleStreamerTask::initAirplay() {
  logOperation("initAirplay");
  switch (airplayPass_) {
    case kAirplayRead:
      bcModule()->reg229_acpSessionRead();
      airplayPass_ = kAirplayWrite;
      return;
    case kAirplayWrite: {
      const uint32_t session = bcModule()->acpSessionStatus();
      bcModule()->reg229_acpSession(kAcpSessionStart);
      if (session == 0) {
        // The module reports the session it starts; that report ends the task.
        airplayPass_ = kAirplayWait;
        return;
      }
      break;
    }
    default: break;
  }
  airplayPass_ = kAirplayRead;
  taskDone();
}

#define AIRPLAY_SERVICE_TASK(operation, key, log) \
  void BcModuleStreamerTask::operation() {        \
    log;                                          \
    if (step_ == 0) {                             \
      bcModule()->key();                          \
      step_ = 1;                                  \
      return;                                     \
    }                                             \
    taskDone();                                   \
  }

AIRPLAY_SERVICE_TASK(processAirPlayAllow, drcCmdAirPlayAllow,
                     logTo(cstreamer, "processAirPlayAllow"))
AIRPLAY_SERVICE_TASK(processAirPlayBusy, drcCmdAirPlayBusy, logTo(cstreamer, "processAirPlayBusy"))
AIRPLAY_SERVICE_TASK(processAirPlayPrevent, drcCmdAirPlayPrevent,
                     logTo(cstreamer, "processAirPlayPrevent"))

#undef AIRPLAY_SERVICE_TASK

void BcModuleStreamerTask::processAirPlayAvailable() {
  if (step_ == 0) {
    bcModule()->drcCmdAirPlayAvailable();
    step_ = 1;
    return;
  }
  taskProc()->post(Msg(SE::MasterVolumeInit, kAppleTarget, 0));
  taskDone();
}

void BcModuleStreamerTask::processAirPlayCtlRequest(int state, int target) {
  const uint8_t targetByte = static_cast<uint8_t>(target);
  if (state == kControlReleased)
    bcModule()->reg64_externalControlState(kControlReleaseAck, targetByte);
  else if (state == kControlTaken)
    bcModule()->reg64_externalControlState(kControlTakeAck, targetByte);
}

void BcModuleStreamerTask::setAirTunesPasswd() {
  bcModule()->reg69_cne(kAirTunesPasswordPath, string1());
  // The subscribers learn that the password changed, not the password: the
  // machines log what they are posted.
  Msg changed(SE::AirPlayPasswordChanged, 0, 0);
  changed.sData = string1().empty() ? std::string() : QVAirPlayPassword::kMask;
  taskProc()->post(changed);
  taskDone();
}

void BcModuleStreamerTask::startSpotify() {
  bcModule()->reg249_spotify(kSpotifyStart);
  taskDone();
}

// ---- Volume and party ----

void BcModuleStreamerTask::setNapVolumeEnable() {
  switch (napVolumePass_) {
    case kNapDelayFirst:
      taskProc()->post(Msg(SE::TaskDelayExpired, kNapVolumeDelay, 0));
      napVolumePass_ = kNapWrite;
      return;
    case kNapWrite:
      bcModule()->reg69_cne(kNapVolumePath, string1());
      taskProc()->post(Msg(SE::TaskDelayExpired, kNapVolumeDelay, 0));
      napVolumePass_ = kNapDone;
      return;
    default: napVolumePass_ = kNapDelayFirst; taskDone();
  }
}

void BcModuleStreamerTask::initMasterVolume() {
  bcModule()->resendHostVolume(static_cast<int>(d1()));
  taskDone();
}

void BcModuleStreamerTask::masterVolume() {
  bcModule()->setHostVolume(static_cast<int>(d1()), static_cast<int>(d2()));
  taskDone();
}

void BcModuleStreamerTask::whaLeaveParty() {
  bcModule()->reg236_whaZoneControlSettings(kWhaLeaveParty, 0);
  taskDone();
}

void BcModuleStreamerTask::whaGetZoneCtlStatus() {
  bcModule()->reg237_whaZoneControlStatusRead();
  taskDone();
}
