// A recording screen for the module task's tests: it keeps what it was told
// (a prompt, the session it was for) and how often it was selected, and
// shows nothing itself.
#pragma once

#include <string>

#include "MenuExtension.h"

class ModuleScreen : public MenuExtension {
 public:
  explicit ModuleScreen(const std::string& name) : MenuExtension(name) {}

  // The text the screen shows; the session it was set for (null when the
  // caller gave none).
  void setPrompt(StreamSession* session, const std::string& text) {
    promptSession_ = session;
    prompt_ = text;
  }
  const std::string& prompt() const { return prompt_; }
  StreamSession* promptSession() const { return promptSession_; }

  // Remembers the request.
  void select(int reqId, StreamSession& session) override {
    ++selections_;
    lastReqId_ = reqId;
    lastSession_ = &session;
  }
  int selections() const { return selections_; }
  int lastReqId() const { return lastReqId_; }
  StreamSession* lastSession() const { return lastSession_; }

  void goBack(unsigned, int, StreamSession&) override {}
  void goHome(int, StreamSession&) override {}
  void setUserText(unsigned, const std::string&, StreamSession&) override {}
  std::string getUserText(unsigned, StreamSession&) override { return std::string(); }
  void sendControl(int, int, StreamSession&) override {}
  void selectItem(int, int, StreamSession&) override {}
  int type() override { return kInfoScreenType; }

 private:
  static constexpr int kInfoScreenType = 2;

  std::string prompt_;
  StreamSession* promptSession_ = nullptr;
  int selections_ = 0;
  int lastReqId_ = 0;
  StreamSession* lastSession_ = nullptr;
};
