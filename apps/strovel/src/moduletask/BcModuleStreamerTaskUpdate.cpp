// The Update task of the module firmware update runs: pre-update before the
// module's firmware is replaced, post-update after it. Both end the process;
// the update scripts read the exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <list>
#include <map>

#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "BcReg.h"
#include "ConfigFile.h"
#include "DevicePath.h"
#include "FatalReport.h"
#include "ModuleImage.h"
#include "ProductIdentity.h"
#include "ProductTexts.h"
#include "StartupConfig.h"
#include "StreamerTaskProc.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/BcModuleStreamerTaskUpdate.cpp");

namespace {

using Settings = std::map<std::string, std::string>;

// checkKeptSettingsFile() looks for this key and savePreUpdateConfig() writes the line below it,
// so the part before the equals sign must stay identical to the key. Otherwise each kept file
// would be judged unfinished and removed.
const char kCompleteKey[] = "PRE_UPDATE_COMPLETE";
const char kCompleteLine[] = "PRE_UPDATE_COMPLETE=TRUE";
// An entry of the settings list that is read and written through register 53 calls and not as a
// path; it is also the key in the settings file.
const char kActiveProfileEntry[] = "reg53_ActiveProfile";
// The form without the slash serves to leave entries out of the file, and the form with it to cut
// the prefix off before the module is asked.
const char kPersParamEntry[] = "persparam";
const char kPersParamPrefix[] = "persparam/";
const char kCurrentModeEntry[] = "Application/NetIF/CurrentMode";
const char kNullDeviceName[] = "---NullValue---";

// The module's active IP profile whose static settings are kept too.
constexpr int kStaticProfile = 1;
// The profile the update scripts reach the module through.
constexpr int kUpdateProfile = 3;
const char kUpdateSubnet[] = "192.168.254.";
// The last part of the address is this base plus moduleIndex_, so index 2 gives 103 and modules
// with different indexes do not collide.
constexpr int kUpdateHostBase = 101;
const char kUpdateMask[] = "255.255.255.0";
// The byte written to the module, whereas kExpectedModuleHardwareId is the text its answer is
// compared with. Both must stand for the same id, or a restored module would be found incorrect
// again at the next run.
constexpr uint8_t kHardwareId = 0xBD;

// The boot-loader text the module reports is compared on this many characters.
constexpr size_t kBootLoaderTextLength = 12;

// compare() stops at the end of a shorter text, so a text shorter than the prefix, or an empty
// one, yields false without reading past its end.
bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Service credentials, pass phrases and keys never reach the output.
bool isSecretSetting(const std::string& key) {
  // Matches by prefix, so a key such as AirTunes/Password is covered, and so is any key added
  // later under the same beginnings.
  return startsWith(key, "Pandora") || startsWith(key, "Sirius") || startsWith(key, "AirTunes") ||
         BcReg::isSecretCnePath(key);
}

// The empty test comes first: the output shows that a secret is unset, but not what a set one
// holds.
std::string shownValue(const std::string& key, const std::string& value) {
  if (value.empty()) return "[NULL]";
  return isSecretSetting(key) ? "[HIDDEN]" : value;
}

// Writes the whole text; false when any of it did not go.
bool writeAll(int fd, const std::string& text) {
  // write() may take only part of the text. If 6 of 10 bytes go, the next call starts at offset 6
  // with 4 left. A result of 0 counts as failure too, which keeps the loop from spinning.
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- dispatch

void BcModuleStreamerTask::update() {
  cstrmtask << "BcModuleStreamerTask::update() updateType = " << d1() << std::endl;
  switch (d1()) {
    case StartupPostUpdate: postUpdate(); break;
    case StartupPreUpdate: preUpdate(); break;
    default: ASSERT_MSG(false, "Invalid upate type"); break;
  }
}

// The output is flushed before the status is reported, since the process ends on it and buffered
// lines would otherwise be lost to the update scripts.
void BcModuleStreamerTask::endUpdate(int status) {
  std::cout.flush();
  STREAMER_TaskServices().reportError(status);
  taskDone();
}

// Pre-update writes this path and post-update reads it, so both runs must be started with the same
// module index.
std::string BcModuleStreamerTask::settingsFile() const {
  return devicePath(preUpdateCfgFileName(moduleIndex_));
}

// ---------------------------------------------------------------- pre-update

void BcModuleStreamerTask::preUpdate() {
  // Entered again and again during one run, with the progress kept in preUpdate_: the kept file is
  // checked, then the images, then the settings are read one by one, saved, and profile 3 is
  // prepared. Each wait on the module is a return from here.
  cstrmtask << "BcModuleStreamerTask::preUpdate()  force = " << d2() << std::endl;
  // d2 is a set of flags, so force and keeping profile 3 can be asked for independently.
  const bool force = (d2() & kPreUpdateForce) != 0;
  const bool keepProfile3 = (d2() & kPreUpdateKeepProfile3) != 0;
  PreUpdateRun& run = preUpdate_;
  if (run.firstPass) {
    checkKeptSettingsFile();
    run.firstPass = false;
  }
  // Done once per run. The result stays in imageCheck and becomes the exit status when the run
  // succeeds.
  if (run.imageCheck == kImageCheckPending) {
    std::string error;
    run.imageCheck = checkImageVersions(error);
    // Nothing needs updating. The status still differs when a complete file from an earlier run
    // exists, so the caller can tell that saved settings are there.
    if (run.imageCheck == kUpdateDone && !force) {
      const int status = run.validFileKept ? kUpToDateSettingsKept : kUpdateDone;
      std::cout << "   Pre-Update SUCCESS with status code " << status << std::endl;
      endUpdate(status);
      return;
    }
    // Force only lets the run go on: imageCheck keeps its value, so a forced run over matching
    // images still ends with kUpdateDone.
    if (run.imageCheck == kUpdateDone) {
      std::cout << "   !! Force flag is set. Preparing for update." << std::endl;
    }
    // The difference flags may occur together and are no error. This comparison relies on the
    // codes for unusable image files being greater than both flags combined.
    if (run.imageCheck > (kAppDiffers | kBootLoaderDiffers)) {
      failPreUpdate(run.imageCheck, error);
      return;
    }
    if (run.validFileKept) {
      // A complete file from an earlier run holds the settings as they were
      // before any update began; the module is not read again.
      std::cout << "   Pre-Update skipping data extraction from module" << std::endl;
      // Reads the status through this and not through a local, because writeProfile3Config() may
      // call it after this method has returned.
      auto succeed = [this] {
        std::cout << "   Pre-Update SUCCESS with status code " << preUpdate_.imageCheck
                  << std::endl;
        endUpdate(preUpdate_.imageCheck);
      };
      if (keepProfile3)
        succeed();
      else
        writeProfile3Config(succeed);
      return;
    }
    std::cout << std::endl;
  }
  // Built on the first pass that gets this far. The firmware generation selects the entries, so
  // the module's versions must be known by then.
  if (run.settings.empty()) {
    std::list<std::string> settings;
    preservedModuleSettings(settings, firmwareGeneration());
    run.settings.assign(settings.begin(), settings.end());
  }
  // Compared with the current size, as takeSettingAnswer() may lengthen the list while it is being
  // worked through.
  if (run.next >= run.settings.size()) {
    std::string error;
    // Saved before profile 3 is made active, because the file records the active profile as it
    // stands at this moment; the other order would save the update profile as the module's own.
    const int saved = savePreUpdateConfig(run.settings, error);
    if (saved != 0) {
      failPreUpdate(saved, error);
      return;
    }
    // The flag is set before the write starts, so another pass through here goes straight to the
    // hardware id check.
    if (!run.profile3Written && !keepProfile3) {
      run.profile3Written = true;
      writeProfile3Config([this] { checkHWIDAndEnd(); });
      return;
    }
    checkHWIDAndEnd();
    return;
  }
  // A step_ of 1 means that the entry at next has been requested and this pass brings its answer;
  // any other value means it is still to be requested.
  if (step_ != 1) {
    requestSetting();
    return;
  }
  takeSettingAnswer();
  // Both must change before execute(), which runs the task again at once to request the next
  // entry. With three entries, the answer to entry 0 leads straight to the request for entry 1,
  // and the answer to entry 2 to saving.
  ++run.next;
  step_ = 0;
  execute();
}

void BcModuleStreamerTask::checkHWIDAndEnd() {
  // True means an id was written, and only then is the pause needed before the process ends.
  if (preUpdateCheckHWID()) {
    // The module needs a second to store the restored HWID.
    pauseThen([this] { endPreUpdate(); });
    return;
  }
  endPreUpdate();
}

// The status tells the scripts which images differ, so success here is not one fixed number.
void BcModuleStreamerTask::endPreUpdate() {
  std::cout << std::endl
            << "   Pre-Update SUCCESS with status code " << preUpdate_.imageCheck << std::endl;
  endUpdate(preUpdate_.imageCheck);
}

void BcModuleStreamerTask::failPreUpdate(int status, const std::string& error) {
  std::cout << "   " << error << std::endl
            << std::endl
            << "   Pre-Update FAILED with status code " << status << std::endl;
  endUpdate(status);
}

// A file that cannot be loaded leaves the run to read the module. For one that loads, only the
// presence of the completion key counts, not its value: the key is written as the last line, so
// the settings before it are there as well.
void BcModuleStreamerTask::checkKeptSettingsFile() {
  ConfigFile file;
  if (!file.load(settingsFile())) return;
  std::cout << "   Pre-Update data file found. Checking validity..." << std::endl;
  Settings settings;
  file.getAll(settings);
  preUpdate_.validFileKept = !settings.empty() && settings.count(kCompleteKey) != 0;
  if (preUpdate_.validFileKept) {
    std::cout << "      Data file valid." << std::endl << std::endl;
    return;
  }
  // An unfinished file would restore half the settings: it goes, and the
  // module is read anew.
  std::cout << "      Data file invalid. Removing..." << std::endl;
  if (std::remove(settingsFile().c_str()) == 0)
    std::cout << "         File removed." << std::endl;
  else
    std::cout << "         remove failed!!!" << std::endl;
  std::cout << std::endl;
}

int BcModuleStreamerTask::firmwareGeneration() const {
  const std::string& vendor = bcModule()->vendorVersion();
  if (!vendor.empty()) return std::atoi(vendor.c_str());
  // Without a vendor version the number before the dot counts. An image text with 0003 at
  // characters 12 to 15 is formatted as 0003 followed by a dot and more digits, and atoi() gives
  // 3. A text under 12 characters starts with X and gives 0.
  return std::atoi(formatVersion(bcModule()->imageVersion(), kVersionLayoutDotted).c_str());
}

void BcModuleStreamerTask::requestSetting() {
  // Set before the read is sent, so that the next pass takes the answer.
  step_ = 1;
  if (preUpdate_.next == 0) std::cout << "   Reading..." << std::endl;
  const std::string& entry = preUpdate_.settings[preUpdate_.next];
  if (entry == kActiveProfileEntry) {
    std::cout << "      " << entry << " = " << std::flush;
    bcModule()->reg53_activeIpProfileRead();
  } else if (startsWith(entry, kPersParamPrefix)) {
    // The entry persparam/HWID becomes the key HWID here. The output line is flushed but left
    // open, and takeSettingAnswer() finishes it with the value.
    const std::string key = entry.substr(std::char_traits<char>::length(kPersParamPrefix));
    std::cout << "      persparam " << key << " = " << std::flush;
    bcModule()->reg69_persParam(key);
  } else {
    std::cout << "      " << entry << " = " << std::flush;
    bcModule()->reg69_cne(entry);
  }
}

void BcModuleStreamerTask::takeSettingAnswer() {
  // A copy and not a reference, because the insert below can move the vector's elements.
  const std::string entry = preUpdate_.settings[preUpdate_.next];
  if (entry == kActiveProfileEntry) {
    const int profile = bcModule()->networkSettings().activeProfile();
    std::cout << profile;
    // The static address entries are appended to the list being read, so preUpdate() requests them
    // after the entries already there and saves them with the rest.
    if (profile == kStaticProfile) {
      std::cout << "  ( will back up Static IP information )";
      preUpdate_.settings.insert(preUpdate_.settings.end(), ipConfig1Names_.begin(),
                                 ipConfig1Names_.end());
    }
    std::cout << std::endl;
    return;
  }
  // The answer is looked up under the full entry name, prefix included, and a secret is masked
  // before it reaches the output.
  std::cout << shownValue(entry, bcModule()->cneValue(entry)) << std::endl;
}

// The whole text is put together before the file is opened, and the file is removed when writing
// fails. Returns 0 or kSettingsFileUnwritable, with the reason in error.
int BcModuleStreamerTask::savePreUpdateConfig(const std::vector<std::string>& settings,
                                              std::string& error) {
  const std::string file = settingsFile();
  std::cout << "   Saving..." << std::endl << "      to " << file << "..." << std::endl;
  std::string text;
  for (const std::string& entry : settings) {
    // These values are read for checks such as the hardware id. They stay out of the file because
    // post-update writes its remaining entries back as paths.
    if (startsWith(entry, kPersParamEntry)) continue;
    if (entry == kActiveProfileEntry) {
      text += entry + "=" + std::to_string(bcModule()->networkSettings().activeProfile()) + "\n";
    } else if (entry == kCurrentModeEntry) {
      // Saved under the key the module takes the mode back by.
      text += std::string(kSettingNetIfMode) + "=" + bcModule()->cneValue(entry) + "\n";
    } else if (entry == kSettingDeviceName && bcModule()->cneValue(entry) == kNullDeviceName) {
      // The module's placeholder for an unset name would otherwise be restored as a real name, so
      // one made from the host name is saved.
      text += entry + "=" + deviceNameFromHostname(moduleIndex_) + "\n";
    } else {
      text += entry + "=" + bcModule()->cneValue(entry) + "\n";
    }
  }
  // Must stay the last line: the next run takes its presence as proof that the lines above it were
  // written.
  text += std::string(kCompleteLine) + "\n";
  // The file carries service credentials and the Wi-Fi pass phrase: only its
  // owner may read it, whatever the umask, also when it existed before.
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    error = "Error: Could not open Config File!";
    return kSettingsFileUnwritable;
  }
  // The permissions are set before the first byte goes out, and if that fails the text is not
  // written at all.
  bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, text);
  // close() can report a write error that write() did not, so its failure counts as well.
  if (close(fd) != 0) written = false;
  if (!written) {
    // Half a file would pass for none at the next run, but it holds secrets.
    std::remove(file.c_str());
    error = "Error: Could not write Config File!";
    return kSettingsFileUnwritable;
  }
  return 0;
}

void BcModuleStreamerTask::writeModuleSettings(const Settings& settings,
                                               std::function<void()> then) {
  // The continuation is put aside under a number, and the callback given to reg69_cne() resumes it
  // by that number. The callback holds this, so the task must still exist when it runs.
  const unsigned hold = holdThen(std::move(then));
  bcModule()->reg69_cne(settings, [this, hold] { resumeHeld(hold); });
}

void BcModuleStreamerTask::writeProfile3Config(std::function<void()> then) {
  Settings profile;
  // A static setup takes the address from the module index, for example 102 at the end for index
  // 1. Otherwise only DHCP is switched on and no address is written.
  if (useModuleStaticIp()) {
    profile["Networking/IpCfg/Config3/DHCPClient"] = "0";
    profile["Networking/IpCfg/Config3/IP"] =
        kUpdateSubnet + std::to_string(moduleIndex_ + kUpdateHostBase);
    profile["Networking/IpCfg/Config3/Mask"] = kUpdateMask;
  } else {
    profile["Networking/IpCfg/Config3/DHCPClient"] = "1";
  }
  std::cout << "   Writing..." << std::endl;
  for (const auto& [path, value] : profile)
    std::cout << "      " << path << " = " << (value.empty() ? "[NULL]" : value) << std::endl;
  // Profile 3 is made active only after its settings have been written, or the module would switch
  // to whatever the profile held before.
  writeModuleSettings(profile, [this, then = std::move(then)] {
    std::cout << "      Active Profile = " << kUpdateProfile << std::endl << std::endl;
    bcModule()->reg53_activeIpProfile(kUpdateProfile);
    then();
  });
}

bool BcModuleStreamerTask::preUpdateCheckHWID() {
  // Uses the answer already fetched with the settings list and does not ask the module again, so
  // the entry persparam/HWID has to be in that list.
  if (bcModule()->cneValue(std::string(kPersParamPrefix) + "HWID") == kExpectedModuleHardwareId) {
    std::cout << "   Checking HWID... OK" << std::endl;
    return false;
  }
  std::cout << "   Checking HWID... INCORRECT" << std::endl
            << "   Setting  HWID to " << kExpectedModuleHardwareId << std::endl;
  cstrmtask << "BcModuleStreamerTask::preUpdateCheckHWID()Attempting to restore proper HWID"
            << std::endl;
  bcModule()->reg69_persParam("HWID", kHardwareId);
  return true;
}

// ---------------------------------------------------------------- image files

int BcModuleStreamerTask::hostVersion(int kind, const std::string& file, std::string& version,
                                      std::string& error) {
  cstrmtask << "BcModuleStreamerTask::hostVersion() reading version from " << file << std::endl;
  // The code depends on the kind of image, 2 for the boot loader and 1 otherwise;
  // checkImageVersions() only tests whether it is 0.
  const int failed = kind == ModuleImage::BootLoader ? 2 : 1;
  FILE* image = std::fopen(devicePath(file).c_str(), "rbe");
  if (image == nullptr) {
    error = "Unable to open file " + file;
    return failed;
  }
  uint8_t header[ModuleImage::kHeaderSize];
  const size_t got = std::fread(header, 1, sizeof header, image);
  // Closed before the length is checked, so the early return for a short file does not leave it
  // open.
  std::fclose(image);
  if (got < sizeof header) {
    error = "Unable to read file " + file;
    return failed;
  }
  if (!ModuleImage::versionText(header, static_cast<ModuleImage::Kind>(kind), file, version, error))
    return failed;
  return 0;
}

// An unusable image file ends the check at once with its own code and a text in error. Otherwise
// the result says which of the two versions differ from the files.
int BcModuleStreamerTask::checkImageVersions(std::string& error) {
  std::string bootLoader;
  std::cout << "   Checking BSL version... " << std::endl;
  if (hostVersion(ModuleImage::BootLoader, ModuleImage::kBootLoaderFile, bootLoader, error) != 0)
    return kBootLoaderImageBad;
  // Only the module's text is shortened, so the file's version must itself be no longer than 12
  // characters to be found equal.
  const std::string moduleBootLoader = bcModule()->bslVersion().substr(0, kBootLoaderTextLength);
  const bool bootLoaderDiffers = moduleBootLoader != bootLoader;
  std::cout << "      Should be: " << bootLoader << std::endl
            << "      Current  : " << moduleBootLoader << std::endl;

  std::string application;
  std::cout << "   Checking Application version... " << std::endl;
  if (hostVersion(ModuleImage::Application, ModuleImage::kApplicationFile, application, error) != 0)
    return kAppImageBad;
  // The raw texts are compared and the dotted form is only printed. That form drops the first 12
  // characters, so two versions can look alike in the output and still count as different.
  const bool applicationDiffers = bcModule()->imageVersion() != application;
  std::cout << "      Should be: " << formatVersion(application, kVersionLayoutDotted) << std::endl
            << "      Current  : "
            << formatVersion(bcModule()->imageVersion(), kVersionLayoutDotted) << std::endl
            << std::endl;

  // Each flag is added at most once, so the sum tells apart neither, one or both differing, and
  // preUpdate() compares it with the two flags combined.
  int result = kUpdateDone;
  if (bootLoaderDiffers) {
    std::cout << "   !! BSL needs update" << std::endl;
    result += kBootLoaderDiffers;
  }
  if (applicationDiffers) {
    std::cout << "   !! App needs update" << std::endl;
    result += kAppDiffers;
  }
  return result;
}

// ---------------------------------------------------------------- post-update

void BcModuleStreamerTask::postUpdate() {
  cstrmtask << "BcModuleStreamerTask::postUpdate()  cfgFile = " << string1() << std::endl;
  const std::string file = settingsFile();
  std::cout << "   Reading config from " << file << "..." << std::flush;
  ConfigFile config;
  // A file that cannot be loaded and one without entries end with the same status, before anything
  // is sent to the module, and the file is left in place.
  if (!config.load(file)) {
    std::cout << " Error!" << std::endl
              << std::endl
              << "   Post-Update FAILED with status code " << kSettingsFileUnusable << std::endl;
    endUpdate(kSettingsFileUnusable);
    return;
  }
  std::cout << " OK" << std::endl << std::endl;
  Settings settings;
  config.getAll(settings);
  if (settings.empty()) {
    std::cout << "   Error: No config data found in " << file << "!" << std::endl
              << std::endl
              << "   Post-Update FAILED with status code " << kSettingsFileUnusable << std::endl;
    endUpdate(kSettingsFileUnusable);
    return;
  }
  // The product's own values win over what the old firmware held.
  for (const auto& [path, value] : productModuleSettings()) settings[path] = value;

  std::cout << "   Restoring..." << std::endl;
  // The completion mark is no module setting and must not be written to the module with the
  // others.
  settings.erase(kCompleteKey);
  const auto profile = settings.find(kActiveProfileEntry);
  // A value of 1 is accepted, while an empty one or 12 leads to the warning. The restore goes on
  // either way and leaves the active profile alone.
  if (profile != settings.end() && profile->second.size() == 1) {
    std::cout << "      Active Profile (reg 53) = " << profile->second << std::endl;
    bcModule()->reg53_activeIpProfileChar(profile->second);
  } else {
    // A profile that is no single character is not one the module takes.
    std::cout << std::endl
              << "      !! Warning: No Active Profile set in " << file << " !!" << std::endl
              << std::endl;
  }
  // Removed only after its last use above, since erasing ends the iterator. It goes through
  // register 53 and must not be written as a path too.
  if (profile != settings.end()) settings.erase(profile);

  for (const auto& [key, value] : settings)
    std::cout << "      " << key << " = " << shownValue(key, value) << std::endl;
  // Captures the file name by value because it runs after postUpdate() has returned. The file is
  // removed only once the write has called back, so a run that stops earlier still has its
  // settings, and a failed removal is reported without changing the status.
  writeModuleSettings(settings, [this, file] {
    // The file holds secrets and has served its purpose.
    if (std::remove(file.c_str()) != 0)
      std::cout << "   Post-Update failed to remove data file" << std::endl;
    std::cout << std::endl
              << "   Post-Update SUCCESS with status code " << kUpdateDone << std::endl;
    endUpdate(kUpdateDone);
  });
}
