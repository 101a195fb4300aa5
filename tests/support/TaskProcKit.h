// Pieces for running the task processor outside the program: a recording
// module task, subscriber machines that keep what they receive, and recording
// Streamer services. Shared by the processor's tests and its fuzz target.
#pragma once

#include <string>
#include <vector>

#include "ModuleStreamerTask.h"
#include "Msg.h"
#include "StateMachine.h"
#include "StreamerTaskProc.h"

class BcModule;
class MenuExtension;
class StreamSession;

// A started machine, registered under a name, that keeps what it receives.
class Subscriber : public StateMachine {
 public:
  explicit Subscriber(const std::string& name);
  ~Subscriber() override;
  std::vector<Msg> received;
  // The ids of the events received, in order.
  std::vector<int> events() const;

 private:
  const Msg* topHandler(const Msg* msg);
};

// Every operation records its name; what it then does is the test's choice.
class RecordingModuleTask : public ModuleStreamerTask {
 public:
  RecordingModuleTask(std::vector<std::string>* subscribers, BcModule* module,
                      StreamerTaskProc* proc)
      : ModuleStreamerTask(subscribers, module, proc) {}

  // Operations finish their task at once unless this is cleared.
  bool finishAtOnce = true;
  bool listPositionDone = true;
  std::vector<std::string> calls;

  using ModuleStreamerTask::step_;

  bool processListPosition() override;
  void processAirPlayCtlRequest(int d1, int d2) override;
  void processMsgView(unsigned screenId, const std::string& text) override;
  void processMsgViewDone() override;
  void processNetworkChange() override;
  void processWiFiChange() override;
  void processPlayChange() override;
  void processUPnPGetSortCaps(const std::string& caps) override;
  void processAirPlayPrevent() override;
  void processAirPlayAllow() override;
  void processAirPlayBusy() override;
  void processAirPlayAvailable() override;

  void accountStatus() override { operation("accountStatus"); }
  void addStation() override { operation("addStation"); }
  void deleteStation() override { operation("deleteStation"); }
  void devAttachStatus() override { operation("devAttachStatus"); }
  void deviceName() override { operation("deviceName"); }
  void getList() override { operation("getList"); }
  void getNetworkCfg() override { operation("getNetworkCfg"); }
  void getWiFiCfg() override { operation("getWiFiCfg"); }
  void goBack() override { operation("goBack"); }
  void goHome() override { operation("goHome"); }
  void goTo() override { operation("goTo"); }
  void initAirplay() override { operation("initAirplay"); }
  void initMasterVolume() override { operation("initMasterVolume"); }
  void jump() override { operation("jump"); }
  void linesPerPage() override { operation("linesPerPage"); }
  void login() override { operation("login"); }
  void logout() override { operation("logout"); }
  void masterVolume() override { operation("masterVolume"); }
  void moduleStatus() override { operation("moduleStatus"); }
  void moduleVersion() override { operation("moduleVersion"); }
  void msgViewBail() override { operation("msgViewBail"); }
  void optionsMenu() override { operation("optionsMenu"); }
  void pandoraStationList() override { operation("pandoraStationList"); }
  void update() override { operation("update"); }
  void rateTrack() override { operation("rateTrack"); }
  void renameStation() override { operation("renameStation"); }
  void restoreBreadCrumb() override { operation("restoreBreadCrumb"); }
  void selectItem() override { operation("selectItem"); }
  void sendControl() override { operation("sendControl"); }
  void setAirTunesPasswd() override { operation("setAirTunesPasswd"); }
  void setLanguage() override { operation("setLanguage"); }
  void setNapVolumeEnable() override { operation("setNapVolumeEnable"); }
  void setNetworkCfg() override { operation("setNetworkCfg"); }
  void setWiFiCfg() override { operation("setWiFiCfg"); }
  void selectPlayOption() override { operation("selectPlayOption"); }
  void startSpotify() override { operation("startSpotify"); }
  void stop() override { operation("stop"); }
  void tuneinSearch() override { operation("tuneinSearch"); }
  void whaLeaveParty() override { operation("whaLeaveParty"); }
  void whaGetZoneCtlStatus() override { operation("whaGetZoneCtlStatus"); }
  // The error screen a keypad is shown without the module: recorded only.
  void showBrowseFailed(StreamSession&, int) override { hook("showBrowseFailed"); }

 private:
  void operation(const char* name);
  void hook(const std::string& name) { calls.push_back(name); }
};

// What the processor did to the Streamer.
struct StreamerRecord {
  int providerMode = 0;
  std::vector<int> playStates;
  std::vector<int> providerModes;
  std::vector<int> underlyingModes;
  std::vector<std::string> playIds;
  std::vector<int> reportedErrors;
  bool inPandoraOptions = false;
  bool pandoraRecord = false;
  std::string pandoraUrl;
  std::string pandoraPlayId;
  StreamSession* session = nullptr;
  MenuExtension* streamer = nullptr;
};

// A concrete processor on a module proxy with a module task of the given
// class, which takes (subscribers, module, processor).
template <class ModuleTask>
class TaskProcWith : public StreamerTaskProc {
 public:
  TaskProcWith(BcModule& module, std::vector<std::string>* subscribers)
      : module_(module), moduleTask_(subscribers, &module, this) {}
  BcModule* bcModule() override { return &module_; }
  ModuleStreamerTask* moduleTask() override { return &moduleTask_; }
  ModuleTask& recorder() { return moduleTask_; }

 private:
  BcModule& module_;
  ModuleTask moduleTask_;
};

// Installs Streamer services that record into record() for the life of the
// object, with the given own session and requester.
class RecordingStreamer {
 public:
  RecordingStreamer(StreamSession* session, MenuExtension* streamer);
  ~RecordingStreamer();
  RecordingStreamer(const RecordingStreamer&) = delete;
  RecordingStreamer& operator=(const RecordingStreamer&) = delete;
  static StreamerRecord& record();
};
