// Stand-in of the task processor for the module task's tests, until the real
// one is part of the program: a machine that keeps what is posted to it, and
// the Streamer services table the module task reads.
#pragma once

#include <string>
#include <vector>

#include "StateMachine.h"
#include "StreamerTask.h"

class MenuExtension;
class StreamSession;

struct StreamerTaskServices {
  int (*providerMode)();
  void (*setProviderMode)(int mode);
  void (*setUnderlyingProviderMode)(int mode);
  void (*setPlayState)(int playState);
  void (*curPlayId)(const std::string& playId);
  bool (*isInPandoraOptions)(StreamSession& session);
  MenuExtension* (*streamer)();
  StreamSession* (*session)();
  void (*reportError)(int status);
  bool (*pandoraRestore)(std::string& url, std::string& playId);
};
void STREAMER_InstallTaskServices(const StreamerTaskServices& services);
void STREAMER_ResetTaskServices();
const StreamerTaskServices& STREAMER_TaskServices();

class StreamerTaskProc : public StateMachine {
 public:
  static constexpr const char* kName = "streamerTaskProc";
  static constexpr int kStatusTimedOut = 2;
  StreamerTaskProc() : StateMachine(kName, &StreamerTaskProc::topHandler, 0) {}

  std::vector<Msg> drain() {
    std::vector<Msg> messages;
    Msg msg;
    while (pop(msg)) messages.push_back(msg);
    return messages;
  }

 private:
  const Msg* topHandler(const Msg*) { return nullptr; }
};
