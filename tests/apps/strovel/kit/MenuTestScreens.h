// A screen for the menu-framework tests: a fixed kind and mode, two text
// fields (the second hidden), and the common replies of the screens: going
// back answers GoBackStatus, choosing a row answers SelectItemStatus.
#pragma once

#include <string>

#include "Msg.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StubScreen.h"

class TestScreen : public StubScreen {
 public:
  explicit TestScreen(const std::string& title, int kind = MenuItemType_Menu, int providerMode = 0)
      : StubScreen(title, kind, providerMode) {
    help_ = {"Enter your Username", "Enter your Password"};
    userText_ = {"", ""};
    hidden_ = {false, true};
  }

  void goBack(unsigned, int reqId, StreamSession& session) override {
    reply(StreamerEvent::GoBackStatus, MenuReply_Done, reqId, session);
  }
  void setUserText(unsigned index, const std::string& text, StreamSession&) override {
    if (index < userText_.size()) userText_[index] = text;
  }
  std::string getUserText(unsigned index, StreamSession&) override {
    return index < userText_.size() ? userText_[index] : std::string();
  }
  void selectItem(int, int reqId, StreamSession& session) override {
    reply(StreamerEvent::SelectItemStatus, MenuReply_Done, reqId, session);
  }

  void setVerboseHelp(const std::string& text) { verboseHelp_ = text; }
  void clearHelp() { help_.clear(); }

 private:
  static void reply(int event, int status, int reqId, StreamSession& session) {
    Msg msg(event, status, reqId);
    postMsg(session.name(), msg);
  }
};
