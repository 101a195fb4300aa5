// The task processor: the state machine that runs the Streamer's tasks one at
// a time against the streaming module. It owns the task queue, takes the next
// task whenever it is idle, picks a state for it by type (bring the module to
// its browse or play view first, run it on the module task, read the current
// stream, wait for the network, ...), guards the running task with a time-out
// and routes the module's notifications, which the module link posts to it as
// Streamer events, either to the module task or to every subscribed machine.
//
// The concrete processor supplies the module link and the module task.
#pragma once

#include <string>
#include <vector>

#include "BcReadTickets.h"
#include "StateMachine.h"
#include "StateMachineTimer.h"
#include "StreamerTask.h"

class BcModule;
class MenuExtension;
class ModuleStreamerTask;
class StreamSession;

// What the task processor and the module task reach of the Streamer front
// end, installed once at start-up by the program. Without an installed table
// the processor runs on safe defaults: provider mode 0, no own session, no
// Pandora restore record, setters that keep nothing, and reportError ending
// the process with the status.
struct StreamerTaskServices {
  int (*providerMode)();
  void (*setProviderMode)(int mode);
  void (*setUnderlyingProviderMode)(int mode);
  void (*setPlayState)(int playState);
  // A play id the module reports as current.
  void (*curPlayId)(const std::string& playId);
  bool (*isInPandoraOptions)(StreamSession& session);
  // The Streamer as requester, and its own session "Streamer".
  MenuExtension* (*streamer)();
  StreamSession* (*session)();
  // Ends the program with the status; does not return.
  void (*reportError)(int status);
  // The URL and play id of a valid Pandora restore record; false when there
  // is none.
  bool (*pandoraRestore)(std::string& url, std::string& playId);
};
void STREAMER_InstallTaskServices(const StreamerTaskServices& services);
// Back to the defaults.
void STREAMER_ResetTaskServices();
const StreamerTaskServices& STREAMER_TaskServices();

// Module views as the link reports them (BcModule::viewType).
enum ModuleViewType : int {
  ModuleView_Browse = 1,
  ModuleView_Context = 3,
  ModuleView_Message = 5,
  ModuleView_Play = 6,
  // None known: the link forgot it when it was lost, or the module has not
  // shown one yet.
  ModuleView_Unknown = 10,
};

// Timer counts in ticks of 10 ms.
namespace TaskProcTicks {
constexpr unsigned kTask = 2000;            // processing, per module answer
constexpr unsigned kTuneInSearch = 4000;    // processing, a TuneIn search
constexpr unsigned kBrowse = 6000;          // browse, gotoBrowseView
constexpr unsigned kPandoraBrowse = 10000;  // browse, a Pandora list outside its options
constexpr unsigned kLogin = 6000;           // loginLogout at start
constexpr unsigned kLoginAnswer = 1000;     // loginLogout, per module answer
constexpr unsigned kStreamRead = 300;       // currentStream, per register
constexpr unsigned kNetPoll = 500;          // waitForNetConnect, per poll
constexpr unsigned kNetFound = 100;         // waitForNetConnect, after Network Status 4 twice
constexpr unsigned kSettle = 100;           // play-state settling
constexpr unsigned kSettleStopped = 400;    // play-state settling after STOPPED
constexpr unsigned kPlayViewPoll = 100;     // gotoPlayView
constexpr unsigned kModuleStart = 6000;     // waitForModuleReady, the whole wait
constexpr unsigned kStartPoll = 100;        // waitForModuleReady, after a read never answered
constexpr unsigned kPerSecond = 100;        // infoScreen, per second shown
}  // namespace TaskProcTicks

// A state of the task processor. A wait of the processor's own for the
// task in hand (bringing the module to a view, reading its network or its
// current stream) says here whether that task's withdrawal ends it: the
// module task ends a withdrawn task at its next step, but such a wait would
// last until its module answer or its time-out, with the queue behind it.
class TaskProcState : public HSMState {
 public:
  enum class OnWithdrawal { Stays, Ends };
  template <class Machine>
  TaskProcState(const std::string& name, HSMState* super,
                const Msg* (Machine::*handler)(const Msg*),
                OnWithdrawal onWithdrawal = OnWithdrawal::Stays)
      : HSMState(name, super, handler), onWithdrawal_(onWithdrawal) {}
  bool endsOnWithdrawal() const { return onWithdrawal_ == OnWithdrawal::Ends; }

 private:
  OnWithdrawal onWithdrawal_;
};

class StreamerTaskProc : public StateMachine {
 public:
  static constexpr const char* kName = "streamerTaskProc";
  // Published at 6.6.4.0.0.1.115.
  static constexpr int kTableA = 0;
  static constexpr int kTableB = 1;
  static constexpr int kTableC = 115;
  // waitForNetConnect gives up after this many polls.
  static constexpr int kMaxNetPolls = 30;
  // After a return the module is asked for its view (whose status reports
  // what it kept) at most this often.
  static constexpr int kMaxReportAsks = 3;
  // Builds the machine and registers it; the subclass starts it.
  StreamerTaskProc();
  // Leaves the registry, so no one posts to a machine that is gone.
  ~StreamerTaskProc() override;

  // "StreamerTaskProc is idle." or "StreamerTaskProc is busy.".
  std::string info() override;
  virtual BcModule* bcModule() = 0;
  virtual ModuleStreamerTask* moduleTask() = 0;

  // Every producer hands its work over here; the push posts TaskQNotEmpty.
  // A keypad's MENU needs no module: its top menu is opened at once unless
  // that keypad has asked something that is still to be done.
  void queueTask(const StreamerTask& task);
  // Drops the queued tasks, ends a task the module task still holds and
  // takes the processor back to idle (TaskQCleared).
  void clearTaskQueue();
  // The module will answer nothing asked so far (its link has closed, or it
  // is powered down). The task in hand and the queued ones get what the
  // same request gets while the module is gone, as the module task has it
  // (ModuleStreamerTask::outageAnswer): a keypad's is answered at once;
  // what is to wait (the system's and the Streamer's own tasks) is kept,
  // and queued again, the task in hand first and asked again from its
  // start, once the processor is back in idle. Idle takes them once the
  // module is back and has started, unless their asker has withdrawn them.
  void abandonTasks();
  // The module can be reached again: idle takes up what waited, once the
  // module has said it started (its Device Status is read first).
  void moduleReturned();
  // The one rule for whether a task can go to the module now, and why not:
  // gone while its link is down or it is powered down; starting from its
  // return until its Device Status says it has started (or the wait for
  // that has run out, and it is taken as it is). Asked before a task is
  // queued and before idle takes one.
  ModuleCondition moduleCondition();
  // In a one-shot start-up mode nobody waits for what a timed-out task
  // left undone: the time-out ends the process with this status. 0, the
  // default, lets the processor go on with its queue.
  void setTimeOutExitStatus(int status) { timeOutExitStatus_ = status; }
  bool isIdle() const { return idle_; }
  size_t queuedTasks() const { return taskQueue_.size(); }
  // The task taken from the queue last.
  const StreamerTask& currentTask() const { return task_; }

  // A timer count as the timers take it: a positive multiple of the base
  // tick, rounded up, and never beyond what a day holds.
  static unsigned timerTicks(unsigned long long ticks);

 protected:
  TaskProcState idle, task, processing, waitForNetConnect, gotoPlayView, gotoBrowseView, browse,
      currentStream, loginLogout, infoScreen, bailFromMsgView, waitForModuleReady,
      waitForModuleReport, settleWithdrawal;

 private:
  const Msg* topHndlr(const Msg* msg);
  const Msg* idleHndlr(const Msg* msg);
  const Msg* taskHndlr(const Msg* msg);
  const Msg* processingHndlr(const Msg* msg);
  const Msg* waitForNetConnectHndlr(const Msg* msg);
  const Msg* gotoPlayViewHndlr(const Msg* msg);
  const Msg* gotoBrowseViewHndlr(const Msg* msg);
  const Msg* browseHndlr(const Msg* msg);
  const Msg* currentStreamHndlr(const Msg* msg);
  const Msg* loginLogoutHndlr(const Msg* msg);
  const Msg* infoScreenHndlr(const Msg* msg);
  const Msg* bailFromMsgViewHndlr(const Msg* msg);
  const Msg* waitForModuleReadyHndlr(const Msg* msg);
  const Msg* waitForModuleReportHndlr(const Msg* msg);
  const Msg* settleWithdrawalHndlr(const Msg* msg);

  // Pieces of the top state.
  void settlePlayState(const Msg& msg);
  void delayedPlayChange(const Msg& msg);
  void airPlayStreamStatus(const Msg& msg);
  bool timeOutIsStale() const;
  void timeOutTask();
  // Idle's one decision: wait while the module is gone, wait for it to
  // start, restore its play view after a power-up, or take the next task.
  void takeUpWork();
  // The wait for the module's start has run out: it is taken as it is, and
  // what waited for its start gets what it gets from a module that is gone
  // (a keypad is not kept waiting on a module that does not start).
  void giveUpModuleStart();
  // The module has started: after a return it is asked what it kept.
  void moduleStarted();
  // The Device Status is read, for the processor's own wait.
  void readStatus();
  // Whether the message is the answer to that read, or tells that the read
  // was never answered.
  bool answersStatusRead(const Msg& msg) const;
  bool givesUpStatusRead(const Msg& msg) const;
  // waitForModuleReport asks for the view the module shows, and reads the
  // Device Status behind it: the view's status comes before that answer.
  void askForReport();
  // The module told nothing of what it kept: whoever waits for its report
  // hears that nothing is known.
  void reportNothingKnown();
  // The asker of the task in hand withdrew it: a wait of the processor's
  // own for it ends, if the state of the wait says so (the module task ends
  // one it runs at its next step).
  void taskWithdrawn();
  bool withdrawalEndsCurrentWait() const;
  // A keypad's MENU that can be answered now, without the module.
  bool opensTopMenuAtOnce(const StreamerTask& task) const;
  // Anything the session asked is queued, kept, or in hand.
  bool holdsWorkOf(const StreamSession& session) const;
  // Every queued task fails, those kept at a loss too; then the queue is
  // empty.
  void failQueuedTasks();
  // The task in hand ends with its failure answer, and so does the task the
  // module task holds; each request answers once, so the task in hand that
  // the module task holds is answered once.
  void endTaskInHand();
  // The module task's held task, if any, ends with its failure answer.
  void endHeldTask();
  // The processor takes the loss (abandonTasks) in its own order: back to
  // idle, the kept tasks queued again.
  void moduleLost();
  bool isKept(const StreamerTask& task) const;
  // The moments the processor looks over what waits for the module.
  enum class Drain {
    AtLoss,        // the module went: the task in hand and the queued ones
    LossTaken,     // the loss is taken: what was kept, and queued since
    StartGivenUp,  // it did not say it started within the bound
  };
  // The one rule for every task that waits for the module at those
  // moments: true to keep it waiting; otherwise it has ended, or it is
  // answered at once as while the module is gone (as the module's condition
  // is once the loss is taken). At the loss itself a task whose asker takes
  // the loss is let go; that asker asks again once the module is back.
  bool keepsWaiting(const StreamerTask& task, Drain drain);
  // Takes the next task from the queue into task_, its asker's withdrawn
  // ones dropped on the way; false when none is left.
  bool takeNextTask();

  // The state for a task just taken (idle for one dropped or done at once).
  HSMState* stateFor(const StreamerTask& next);
  HSMState* browseOrViewFirst();
  bool inPandoraOptions(const StreamerTask& task);
  void playStream(const StreamerTask& task);
  // Loads task_ into the module task and starts its operation; nothing
  // while a loss of the module is yet to be taken.
  void startOnModuleTask();
  // The next step of the held operation; nothing when the module task is
  // free (a late or repeated module answer).
  void stepModuleTask();
  // One module answer in processing: a new time-out, the next step.
  void rerun();
  void pollNetwork();
  // The module has a network: waitForNetConnect ends.
  void endNetWait();
  // The gotoPlayView poll: arms taskTimer for the next GotoPlayView.
  void schedulePlayViewPoll();
  // gotoPlayView asks the module for the view it shows (Refresh View), once
  // per visit, and polls for it.
  void askForView();

  // The log blocks on cstrmtask.
  void logTaskLine(const char* head, const std::string& what);
  void logStart();
  void logDone();
  // The view and wait states name themselves and the task they work for.
  void logViewLine(const char* head, const char* view);
  std::string sessionName() const;

  // Stops the timer and arms it again with the count made valid.
  void arm(StateMachineTimer& timer, const Msg& msg, unsigned long long ticks);
  void armBcTimeout(unsigned ticks);

  static constexpr const char* kStartHead = "===== TASK START  [";
  static constexpr const char* kDoneHead = "===== TASK DONE   [";
  static constexpr const char* kTimeOutHead = "===== TASK T/O    [";

  StateMachineTimer bcTimeout_;
  StateMachineTimer infoScreenTimer_;
  StateMachineTimer playStatusSettlingTmr_;
  StateMachineTimer taskTimer_;
  StreamerTaskQueue taskQueue_;
  // The task taken last; its requester waits as long as its request is
  // open, which the module task shares once it runs the task.
  StreamerTask task_;
  // What is kept at a loss of the module, the task in hand first, until the
  // processor takes the loss (ModuleLost).
  std::vector<StreamerTask> keptAtLoss_;
  bool lossPending_ = false;
  // The module has not said it started within the wait's bound since its
  // last return: it is taken as it is until its next loss.
  bool startGivenUp_ = false;
  // Powered up again, the module shows its own start view: once it has
  // started, its play view is restored before any task runs.
  bool playViewToRestore_ = false;
  // The processor's own Device Status read (waitForModuleReady,
  // waitForModuleReport, settleWithdrawal): only its answer ends the wait.
  BcTicket statusRead_ = kNoTicket;
  int reportAsks_ = 0;
  bool idle_ = false;
  int timeOutExitStatus_ = 0;

  bool playViewWait_ = false;
  // gotoPlayView has asked the module for the view it shows (Refresh View):
  // the link knew none. Asked once per visit.
  bool viewAskedFor_ = false;
  bool netConnected_ = false;
  int netAttempts_ = 0;
  int netStatus4Count_ = 0;
  // gotoPlayView works for the task taken last (GoToPlayView), not for a
  // RestorePlayView; its time-out then ends that task.
  bool playViewForTask_ = false;
};
