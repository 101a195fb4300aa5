// The executor of the task the task processor is running. It holds a copy of
// that task, and so the task's request, which the processor holds too; it
// knows the module link, the task processor and the machines that
// get broadcasts, and maps the task's type to one operation. The operations,
// one per task type, and the hooks for module events are the subclass's; this
// base gives the steps every operation shares: finishing a task, broadcasting,
// posting to a machine by name, the time-out reply, caching the module's
// browse page into a session and the end of start-up.
//
// Every operation runs in steps, one per execute, on the main thread; between
// steps its state lives in the six step bytes, the session's contexts and a
// few counters of the subclass. Every task ends with exactly one taskDone.
//
// A step may pause the task for a second (pauseThen): the task stays held,
// so nothing else reaches the module before what follows the pause, while the
// main loop goes on serving the keypads, QIO and the bus.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BcMsgView.h"
#include "OwnedTimer.h"
#include "StreamerTask.h"
#include "Timer.h"

struct Msg;
class BcModule;
class MenuExtension;
class StreamContext;
class StreamSession;
class StreamerTaskProc;

class ModuleStreamerTask : public StreamerTask {
 public:
  // The subscriber list is the Streamer's, in subscription order.
  ModuleStreamerTask(std::vector<std::string>* subscribers, BcModule* bcModule,
                     StreamerTaskProc* taskProc);
  virtual ~ModuleStreamerTask();
  ModuleStreamerTask(const ModuleStreamerTask&) = delete;
  ModuleStreamerTask& operator=(const ModuleStreamerTask&) = delete;

  // Hooks for module events; the base does nothing. processListPosition
  // answers true when no step of the operation is pending.
  virtual bool processListPosition();
  virtual void processAirPlayCtlRequest(int d1, int d2);
  virtual void processCurrentPlayId(const std::string& playId);
  virtual void processMsgView(unsigned screenId, const std::string& text);
  virtual void processMsgViewDone();
  virtual void processNetworkChange();
  virtual void processWiFiChange();
  virtual void processPlayChange();
  virtual void processSourceError(int code);
  virtual void processUPnPGetSortCaps(const std::string& caps);
  virtual void processAirPlayPrevent();
  virtual void processAirPlayAllow();
  virtual void processAirPlayBusy();
  virtual void processAirPlayAvailable();

  // The operations, one per task type.
  virtual void accountStatus() = 0;
  virtual void addStation() = 0;
  // Caches the module's current browse page as module rows of the task
  // session's current context.
  virtual void cacheChoices();
  // The same into a context of the caller's.
  void cacheModulePage(StreamContext& context);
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
  // The play id the module plays now; for a Pandora stream that the module
  // reports without one, the id of the stored Pandora restore record when
  // that record is for the same stream.
  virtual std::string currentPlayId();

  // A null pointer here is a broken invariant.
  StreamerTaskProc* taskProc() const;
  BcModule* bcModule() const;

  // Takes a task of its own making, a new request: the eight fields, the
  // step bytes and the message view cleared.
  void assign(StreamerTaskType type, StreamSession* session, int reqID, MenuExtension* requester,
              uint32_t d1, uint32_t d2, const std::string& string1, const std::string& string2);
  // The same for a queued task, which must carry a session and a
  // requester; the module task holds the task's own request.
  void load(const StreamerTask& task);
  // Runs the operation of the held type (its next step).
  void execute();
  // Finishes the held task: the done line, the Streamer's own session takes
  // over a navigation task's path, its request ends (whatever the task gave
  // its requester is all it gets), the module task is free, TaskDone.
  void taskDone();
  // Posts a copy to every subscriber that is registered.
  void broadcast(const Msg& msg);
  // Posts a copy to the named machine; answers the registry's status for it
  // (0 when posted, non-zero when no machine bears the name).
  int postTo(const std::string& machineName, const Msg& msg);
  // The end of a task that ends without its answer (time-out, a lost
  // module): its request fails, so a requester that waits for a status and
  // has not been answered hears that it failed; the task then ends.
  void replyNavigation();
  // The module was lost while the held task waited for it, and the task is
  // to be asked again from its start: the module task lets it go without
  // ending it (its request stays open for that run) and is free. Nothing
  // is posted: the processor returns to idle itself.
  void letGo();
  // What a request gets at once while the module cannot take it (it is
  // gone, or it is starting), and what one in hand or queued as the module
  // goes gets.
  enum class Outage {
    Wait,         // held in the queue until the module can take it
    Fail,         // its failure answer (nothing for a type nobody waits on)
    TopMenu,      // the session opens the top menu, which the host lists
    ErrorScreen,  // the error screen of a browse that failed, over the top menu
  };
  // The one rule for what each request gets while the module cannot take
  // it, by the module's condition, the request's type and the kind of its
  // session. A starting module is not a gone one: what is asked of it waits
  // for it, but for a keypad's MENU, whose top menu the host lists at once.
  static Outage outageAnswer(const StreamerTask& task, ModuleCondition condition);
  // The module cannot take the task now (condition is not Ready): answers
  // it at once as outageAnswer has it, true; false, answering nothing, for
  // a task that is to wait.
  bool answerWithoutModule(const StreamerTask& task, ModuleCondition condition);
  // A keypad's MENU answered at once, whatever task the module task holds:
  // the keypad's session opens its top menu (openTopMenu) and the request
  // is answered as done. Nothing reaches the module.
  void openTopMenuAtOnce(const StreamerTask& task);
  // The session goes back to its top menu, the row of what plays still
  // marked there.
  virtual void openTopMenu(StreamSession& session);
  // The StreamerInitDone task: the banner, StreamerReady to every
  // subscriber, taskDone.
  void initDone();
  // The menu extension the session is in: the requester at the top level.
  MenuExtension* currentMx(StreamSession& session);
  // The current context of the task's session.
  StreamContext& currentContext();

  // The held operation waits for the answer to the read of that ticket.
  virtual bool awaitsRead(int ticket) const;
  // The held task waits out its pause.
  bool paused() const { return afterPause_ != nullptr; }
  // The length of a pause in ticks: at least one second.
  static constexpr uint16_t kPauseTicks = TIMER_TicksAtLeast(1000000);

  const BcMsgView& msgView() const { return msgView_; }
  // The session of the last task that ended; null before the first. Hooks
  // that run between tasks answer that session.
  StreamSession* lastSession() const { return lastSession_; }

 protected:
  // The session's name for the logs; empty without a session.
  std::string sessionName() const;
  // Shows the session the error screen of a browse that failed, on a level
  // of its own above its current one; the screen tells the session's
  // machine itself. The screens are the subclass's.
  virtual void showBrowseFailed(StreamSession& session, int reqId) = 0;
  // Pauses the held task: `then` runs from a one-shot software timer when
  // the pause is over. Meanwhile execute takes no step; a step asked for then
  // runs once after `then`, if the task is still held. Ending the task drops
  // the pause and what was to follow it.
  void pauseThen(std::function<void()> then);
  // The same hold for a wait of the task's own making (the paced settings
  // writes): it lasts until resumeHeld is called with the number this
  // returns. A call for a hold that was dropped does nothing.
  unsigned holdThen(std::function<void()> then);
  void resumeHeld(unsigned hold);

  std::vector<std::string>* subscribers_;
  BcMsgView msgView_;
  BcModule* pBcModule;
  StreamerTaskProc* pTaskProc_;
  uint8_t step_ = 0;
  uint8_t playable_ = 0;
  uint8_t reconciling_ = 0;
  uint8_t scrolled_ = 0;
  uint8_t selected_ = 0;
  uint8_t synced_ = 0;
  // The module's list position and page size each scroll of the held task
  // started from: a scroll that would start from one again goes round in
  // circles.
  std::vector<std::pair<int, int>> scrollStarts_;

 private:
  // The step bytes and the scroll starts: a task starts without them.
  void clearStepBytes();
  // A keypad's request answered by a screen without the module: the top
  // menu, and over it the error screen unless the request was MENU's.
  void showWithoutModule(const StreamerTask& task, Outage answer, ModuleCondition condition);

  // The pause is over: the paused task goes on.
  void endPause();
  void dropPause();

  StreamSession* lastSession_ = nullptr;
  std::function<void()> afterPause_;
  bool stepAskedDuringPause_ = false;
  unsigned holdNumber_ = 0;
  OwnedTimer pauseTimer_{[this] { endPause(); }};
};

// Small text readers of module tags. Each reads the decimal number after a
// prefix of fixed length: ParseIntAfter3 after three characters ("uID12"
// gives 12), ParsePid after four ("line12" and "pid=33" give 12 and 33). A
// text without digits there gives 0; a number too large for an int gives the
// largest int.
int STREAMER_ParseIntAfter3(const std::string& text);
int STREAMER_ParsePid(const std::string& text);
// The flag text of a browse line marks the selected line with "s".
bool STREAMER_HasSelectedFlag(const std::string& flags);
// Every feature is on in this build.
bool STREAMER_FeatureOn();
