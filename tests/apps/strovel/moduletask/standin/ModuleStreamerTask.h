// Stand-in of the module task base for the module task's tests, until the
// real one is part of the program: the held task, the step bytes and the
// common steps the browse operations use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BcMsgView.h"
#include "StreamerTask.h"

struct Msg;
class BcModule;
class MenuExtension;
class StreamContext;
class StreamSession;
class StreamerTaskProc;

// Holds one task at a time in its own StreamerTask part: assign or load puts it there, execute
// calls the operation for its type, and taskDone empties it again. Derived classes supply the
// operations.
class ModuleStreamerTask : public StreamerTask {
 public:
  ModuleStreamerTask(std::vector<std::string>* subscribers, BcModule* bcModule, StreamerTaskProc* taskProc);
  virtual ~ModuleStreamerTask();
  // Copying the whole object is off; load takes over a task by replacing just the StreamerTask
  // part, so the module and task process pointers stay.
  ModuleStreamerTask(const ModuleStreamerTask&) = delete;
  ModuleStreamerTask& operator=(const ModuleStreamerTask&) = delete;

  // These three have bodies, so a derived class overrides only what it needs; processListPosition
  // answers true unless overridden.
  virtual bool processListPosition() { return true; }
  virtual void processCurrentPlayId(const std::string&) {}
  virtual void processSourceError(int) {}

  virtual void accountStatus() = 0;
  virtual void addStation() = 0;
  // Has a shared body, unlike the pure virtual operations around it, which a derived class must
  // define before it can be created.
  virtual void cacheChoices();
  virtual void deleteStation() = 0;
  virtual void devAttachStatus() = 0;
  virtual void deviceName() = 0;
  virtual void getList() = 0;
  virtual void getNetworkCfg() = 0;
  virtual void getWiFiCfg() = 0;
  virtual void goBack() = 0;
  virtual void goHome() = 0;
  virtual void goTo() = 0;
  virtual void initAirplay() = 0;
  virtual void initMasterVolume() = 0;
  virtual void jump() = 0;
  virtual void linesPerPage() = 0;
  virtual void login() = 0;
  virtual void logout() = 0;
  virtual void masterVolume() = 0;
  virtual void moduleStatus() = 0;
  virtual void moduleVersion() = 0;
  virtual void msgViewBail() = 0;
  virtual void optionsMenu() = 0;
  virtual void pandoraStationList() = 0;
  virtual void update() = 0;
  virtual void rateTrack() = 0;
  virtual void renameStation() = 0;
  virtual void restoreBreadCrumb() = 0;
  virtual void selectItem() = 0;
  virtual void sendControl() = 0;
  virtual void setAirTunesPasswd() = 0;
  virtual void setLanguage() = 0;
  virtual void setNapVolumeEnable() = 0;
  virtual void setNetworkCfg() = 0;
  virtual void setWiFiCfg() = 0;
  virtual void selectPlayOption() = 0;
  virtual void startSpotify() = 0;
  virtual void stop() = 0;
  virtual void tuneinSearch() = 0;
  virtual void whaLeaveParty() = 0;
  virtual void whaGetZoneCtlStatus() = 0;

  StreamerTaskProc* taskProc() const { return pTaskProc_; }
  BcModule* bcModule() const { return pBcModule; }
  // The session comes before the requester here, while the StreamerTask constructor takes them the
  // other way round.
  void assign(StreamerTaskType type, StreamSession* session, int reqID, MenuExtension* requester, uint32_t d1,
              uint32_t d2, const std::string& string1, const std::string& string2);
  void load(const StreamerTask& task);
  void execute();
  void taskDone();
  // Returns the machine's status; the message was posted only if that is 0.
  int postTo(const std::string& machineName, const Msg& msg);
  MenuExtension* currentMx(StreamSession& session);
  StreamContext& currentContext();

 protected:
  std::vector<std::string>* subscribers_;
  BcMsgView msgView_;
  // Neither this nor the task process is deleted here, so both must outlive their use by the task.
  BcModule* pBcModule;
  StreamerTaskProc* pTaskProc_;
  // This and the bytes below belong to the held task: assign zeroes them, taskDone leaves them as
  // they are.
  uint8_t step_ = 0;
  uint8_t playable_ = 0;
  uint8_t reconciling_ = 0;
  uint8_t scrolled_ = 0;
  uint8_t selected_ = 0;
  uint8_t synced_ = 0;
};
