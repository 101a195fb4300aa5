// A keypad UI under test: recording services in place of the Streamer, the
// module and the system machine, the tree branches the UI publishes in, and a
// keypad link on strovel's Quil port that reads back what the UI draws.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "QuilPortHarness.h"
#include "UI.h"
#include "UIServices.h"

// One thing the keypad received: a display field or a bus event.
struct KeypadOutput {
  bool isEvent = false;
  uint16_t id = 0, word1 = 0, word2 = 0;  // events
  long screen = -1, field = -1, line = -1, byteValue = -1;
  std::string text;
  std::vector<unsigned> attributes;
};

// Reads everything waiting on a keypad link.
std::vector<KeypadOutput> readKeypad(QuilPortHarness& port, int client, int firstWaitMs = 100);

// Services that answer as a Streamer with one screen of rows would: the
// home rows are every session's top level, the menu operations change the
// session and post their replies unless told to stay silent; every call but
// the top level's opening is recorded by name.
class FakeServices : public UIServices {
 public:
  std::vector<std::string> calls;
  // The rows a goHome shows, and whether replies are posted.
  std::vector<std::string> homeRows;
  bool replies = true;
  // goHome answers failed and leaves the session as it is, as while the
  // module is gone.
  bool homeFails = false;
  std::string titleText = "Menu";
  std::string infoText;
  std::vector<MXButton> buttons;
  std::vector<std::string> help;
  std::vector<bool> hidden;
  std::vector<std::string> userText;
  std::map<unsigned, std::string> storedText;
  int state = PlayState_Play;
  int provider = 0;
  StreamSession nowPlaying{"nowPlaying", *this};
  // The sessions the UIs made with these services have handed in.
  std::set<StreamSession*> clientSessions;

  void reply(StreamSession& session, int event, int d1 = 1);

  int playState() const override { return state; }
  std::string playStateText() const override { return "STOPPED"; }
  bool isMuted() const override { return false; }
  std::string nowPlayingParentTitle() const override { return ""; }
  bool canRestore(int) const override { return true; }
  int providerMode() const override { return provider; }
  std::string providerName(int) const override { return "Provider"; }
  int wifiConnectionStatus() const override { return 0; }
  bool isAirPlayStreaming() const override { return false; }
  bool isModuleMuted() const override { return false; }

  std::string title(StreamSession&) override { return titleText; }
  std::string info(StreamSession&) override { return infoText; }
  void getList(unsigned start, unsigned count, int reqId, StreamSession& session) override;
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  void goHome(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
  void sendControl(int control, int, StreamSession&) override {
    record("sendControl " + std::to_string(control));
  }
  int selectedChoiceId(StreamSession&) override { return 0; }
  void setUserText(unsigned index, const std::string& text, StreamSession&) override;
  std::string getUserText(unsigned index, StreamSession&) override;
  bool isUserTextHidden(unsigned index, StreamSession&) override {
    return index < hidden.size() && hidden[index];
  }
  std::vector<MXButton> mxButtons(StreamSession&) override { return buttons; }
  std::vector<std::string> mxHelp(StreamSession&) override { return help; }
  std::string mxVerboseHelp(StreamSession&) override { return "Verbose"; }
  void jump(char letter, int, StreamSession&) override { record(std::string("jump ") + letter); }
  void linesPerPage(unsigned lines, int, StreamSession& session) override;

  void setProviderMode(int mode) override { provider = mode; }
  int underlyingProviderMode() const override { return 0; }
  bool isLocalMediaMode() const override { return false; }
  bool isAccountOk(int) const override { return true; }
  void goToPlayView(int, StreamSession&) override { record("goToPlayView"); }
  bool optionsMenu(int, StreamSession&) override { return false; }
  void rateTrack(int code, int, StreamSession&) override {
    record("rateTrack " + std::to_string(code));
  }
  void setPandoraRatingEnabled(bool) override {}
  // As the Streamer's: while nothing has played from a list, the home rows
  // as they are now.
  StreamSession& nowPlayingSession() override;
  // One level of the home rows.
  void openTopLevel(StreamSession& session) override { fillContext(session, homeRows); }
  void addClientSession(StreamSession& session) override { clientSessions.insert(&session); }
  void removeClientSession(StreamSession& session) override { clientSessions.erase(&session); }
  bool selectNowPlayingItem(unsigned) override { return false; }
  void airPlayPrevent(StreamSession&) override {}
  void airPlayBusy(StreamSession&) override {}
  void airPlayAllow(StreamSession&) override {}
  bool moduleIsPlaying() const override { return true; }
  bool moduleIsPaused() const override { return false; }
  bool moduleIsPlayEmpty() const override { return false; }
  bool sysInInactivityTimeout() const override { return false; }
  bool sysInErrorMessage() const override { return false; }
  bool sysServiceRestorePending() const override { return false; }
  bool sysOffReceived() const override { return false; }
  void sysSetInactiveAccountShown(bool) override {}
  void addUserTextNode(int, int, int) override {}

  // Rows of the given kind under a screen of that kind.
  void fillContext(StreamSession& session, const std::vector<std::string>& rows);

 private:
  void record(const std::string& call) { calls.push_back(call); }
};

// Runs every queued message of every machine.
void runMachines();
// Advances the software clock by ticks of 10 ms, running timers and machines.
void advanceTicks(int ticks);
// Posts a key or menu event to a UI and runs the machines.
void press(UI& ui, int event, int d1 = 0, int d2 = 0);
