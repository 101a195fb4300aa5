// The system machine opened to its tests: its state by name, what it has
// posted to itself, and its handlers driven one message at a time.
#pragma once

#include <string>
#include <vector>

#include "SysProxy.h"

class TestProxy : public CSysProxy {
 public:
  explicit TestProxy(int mode, int step = 0) : CSysProxy(1, 0, config(mode, step)) {}
  std::string state() const { return currentState()->name(); }
  // Takes what the machine posted to itself without handling it.
  std::vector<Msg> drain() {
    std::vector<Msg> messages;
    Msg msg;
    while (pop(msg)) messages.push_back(msg);
    return messages;
  }
  void handle(const Msg& msg) { HSM::dispatch(&msg); }
  using CSysProxy::joinStreamer;
  // Handles what the machine posted to itself, and what that posts, until
  // nothing is left; returns the ids handled.
  std::vector<int> run() {
    std::vector<int> handled;
    Msg msg;
    while (pop(msg)) {
      handled.push_back(msg.event);
      HSM::dispatch(&msg);
    }
    return handled;
  }

 private:
  static StartupConfig config(int mode, int step) {
    StartupConfig c;
    c.mode = mode;
    c.step = step;
    return c;
  }
};
