// One request for the streaming module, the numbering of its types, and the
// queue that holds requests until the task processor is free. Tasks are
// values: a producer builds one, the queue copies it in, the processor copies
// it out and the module task copies it again when it runs. Every copy carries
// the one StreamerRequest its producer's requester waits on, so whichever
// copy ends the task answers that requester, once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "StreamerRequest.h"

class BcModule;
class MenuExtension;
class StateMachine;
class StreamSession;

// Whether the module can take a task now, and why not: the task processor
// asks it before it takes a task, and what a request gets meanwhile follows
// from it (ModuleStreamerTask::outageAnswer).
enum class ModuleCondition {
  Ready,     // it answers what it is asked
  Starting,  // back (its power, or its link) but it has not yet said that it
             // has started: what it is asked waits for it
  Gone,      // its link is down or it is powered down: nothing is answered
};

// What a task asks for; the number is what the processor and the logs use.
enum class StreamerTaskType : int {
  None = 0,
  AccountStatus = 1,
  AddStation = 2,
  AirPlayAllow = 3,
  AirPlayAvailable = 4,
  AirPlayBusy = 5,
  AirPlayPrevent = 6,
  CurrentStreaminfo = 7,
  DeleteStation = 8,
  DevAttachStatus = 9,
  DeviceName = 10,
  GetList = 11,
  GetNetworkCfg = 12,
  GetWiFiCfg = 13,
  GoBack = 14,
  GoHome = 15,
  GoTo = 16,
  GoToPlayView = 17,
  InitAirplay = 18,
  InitMasterVolume = 19,
  Jump = 20,
  LinesPerPage = 21,
  Login = 22,
  Logout = 23,
  MasterVolume = 24,
  ModuleStatus = 25,
  ModuleVersion = 26,
  MsgViewBail = 27,
  OptionsMenu = 28,
  PandoraStationList = 29,
  PlayOptsRateTrack = 30,
  PlayStream = 31,
  Update = 32,
  RenameStation = 33,
  RestoreBreadCrumb = 34,
  SelectAbsoluteItem = 35,
  SelectPlayOption = 36,
  SendControl = 37,
  SetAirTunesPasswd = 38,
  SetLanguage = 39,
  SetNapVolumeEnable = 40,
  SetNetworkCfg = 41,
  SetWiFiCfg = 42,
  StartSpotify = 43,
  Stop = 44,
  StreamerInitDone = 45,
  TuneInSearch = 46,
  WaitForNetConnect = 47,
  WdPollModule = 48,
  WhaLeaveParty = 49,
  WhaGetZoneCtlStatus = 50,
};

class StreamerTask {
 public:
  // The processor's "no task": type None, no requester, no session, and a
  // request nobody waits on.
  StreamerTask();
  // A new request of the session's machine.
  StreamerTask(StreamerTaskType type, MenuExtension* pStreamer, StreamSession* pSession, int reqID,
               uint32_t d1, uint32_t d2, const std::string& string1, const std::string& string2);
  // The same task asked anew: a request of its own.
  StreamerTask askedAgain() const;

  StreamerTaskType type() const { return type_; }
  int reqID() const { return reqID_; }
  uint32_t d1() const { return d1_; }
  uint32_t d2() const { return d2_; }
  const std::string& string1() const { return string1_; }
  const std::string& string2() const { return string2_; }

  // A task that reaches the module task has both; a null one is a broken
  // invariant.
  MenuExtension* pStreamer() const;
  StreamSession* pSession() const;
  // The same without the check, for code that also meets the task of none.
  MenuExtension* requesterOrNull() const { return pStreamer_; }
  StreamSession* sessionOrNull() const { return pSession_; }

  // The name of the type; a value outside the table is a broken invariant.
  const char* typeName() const;
  static const char* typeName(StreamerTaskType type);

  // The status event that answers the requester of a task of this type (a
  // keypad waits for it); 0 for a type nobody waits on. A task that ends
  // without its answer, whatever ends it, answers with this event and the
  // failed status.
  static int statusReplyOf(StreamerTaskType type);
  // What statusReplyOf gives a type whose requester waits for no reply.
  static constexpr int kNoStatusReply = 0;
  // A GoTo's d2 that goes to the item of the play id in string1 (the
  // service restore's), where 0 opens the source.
  static constexpr uint32_t kGoToPlayId = 1;

  // The request every copy of this task shares; answering it changes no
  // copy.
  StreamerRequest& request() const { return *request_; }
  // The same, for an asker that keeps it beyond the task's copies.
  std::shared_ptr<StreamerRequest> sharedRequest() const { return request_; }

  // One line with every field, then the session's dump. The debug flag adds
  // a marker line before the dump. A text that carries a secret (the AirPlay
  // password, a login's password, a Wi-Fi profile) shows as "<hidden>".
  std::string toString(bool debug) const;

 private:
  StreamerTaskType type_ = StreamerTaskType::None;
  MenuExtension* pStreamer_ = nullptr;
  StreamSession* pSession_ = nullptr;
  int reqID_ = 0;
  uint32_t d1_ = 0;
  uint32_t d2_ = 0;
  std::string string1_;
  std::string string2_;
  std::shared_ptr<StreamerRequest> request_;
};

// First in, first out, without a size limit. Every push posts TaskQNotEmpty
// to the owner (the task processor), one message per push.
class StreamerTaskQueue {
 public:
  explicit StreamerTaskQueue(StateMachine* owner) : owner_(owner) {}

  void push(const StreamerTask& task);
  // False, and task untouched, when the queue is empty.
  bool pop(StreamerTask& task);
  // Takes every queued task out, in order; posts nothing.
  std::deque<StreamerTask> takeAll();
  // Drops every queued task; posts nothing.
  void clear() { tasks_.clear(); }
  bool empty() const { return tasks_.empty(); }
  size_t size() const { return tasks_.size(); }
  // Whether any queued task passes the test.
  template <class Test>
  bool holdsAny(Test test) const {
    return std::any_of(tasks_.begin(), tasks_.end(), test);
  }

 private:
  StateMachine* owner_;
  std::deque<StreamerTask> tasks_;
};

// The streamer's module link, set once by the task processor when it is built;
// null before that.
BcModule* theBcModule();
void STREAMER_SetBcModule(BcModule* module);
