// A Streamer fixture for the service screens: the module proxy is the one
// the screens reach (theBcModule), the system state machine is a recording
// machine under its registry name, and the system services record restore
// requests and report a restore pending when the test says so.
#pragma once

#include <string>
#include <vector>

#include "DebugStreamCapture.h"
#include "MenuSystemServices.h"
#include "StreamerTestKit.h"
#include "StrovelSysProxy.h"

class ServiceScreenFixture : public StreamerFixture {
 protected:
  void SetUp() override {
    StreamerFixture::SetUp();
    STREAMER_SetBcModule(&streamer.module);
    restores().clear();
    restorePending() = false;
    MENU_InstallSystemServices({[] { return restorePending(); },
                                [](int mode, StreamSession& session) {
                                  restores().push_back({mode, session.name()});
                                }});
    systemMachine().drain();
  }
  void TearDown() override {
    MENU_ResetSystemServices();
    STREAMER_SetBcModule(nullptr);
    StreamerFixture::TearDown();
  }

  struct Restore {
    int mode;
    std::string session;
    bool operator==(const Restore& o) const { return mode == o.mode && session == o.session; }
  };
  static std::vector<Restore>& restores() {
    static std::vector<Restore> recorded;
    return recorded;
  }
  static bool& restorePending() {
    static bool pending = false;
    return pending;
  }
  static RecordingMachine& systemMachine() {
    return registeredMachine(StrovelSysProxy::registryName());
  }

  // Event, d1, d2 of each reply the keypad got since the last call.
  std::vector<std::vector<int>> replies() {
    std::vector<std::vector<int>> all;
    for (const Msg& msg : keypadMessages()) all.push_back({msg.event, msg.d1, msg.d2});
    return all;
  }
  // The keypad's session with `levels` levels, the top one first.
  void openLevels(size_t levels) {
    keypad.clear();
    while (keypad.contextCount() < levels) keypad.pushContext();
  }
};
