// What the keypad UIs and the display sender reach in the running program:
// the one Streamer, the module link the task processor set, and the system
// state machine. The program installs one of these at start-up.
#pragma once

#include <string>
#include <vector>

#include "UIServices.h"

class BcModule;
class Streamer;
class StrovelSysProxy;

class StrovelUiServices : public UIServices {
 public:
  // The system machine is the one the program made; it outlives every UI.
  explicit StrovelUiServices(StrovelSysProxy& proxy) : proxy_(proxy) {}

  // The display sender's view.
  int playState() const override;
  std::string playStateText() const override;
  bool isMuted() const override;
  std::string nowPlayingParentTitle() const override;
  bool canRestore(int mode) const override;
  int providerMode() const override;
  std::string providerName(int mode) const override;
  int wifiConnectionStatus() const override;
  bool isAirPlayStreaming() const override;
  bool isModuleMuted() const override;

  // A keypad's session opens the Streamer's top level; an empty one while
  // there is no Streamer.
  void openTopLevel(StreamSession& session) override;

  // Menu operations on the session's current screen.
  std::string title(StreamSession& session) override;
  std::string info(StreamSession& session) override;
  void getList(unsigned start, unsigned count, int reqId, StreamSession& session) override;
  void goBack(unsigned levels, int reqId, StreamSession& session) override;
  void goHome(int reqId, StreamSession& session) override;
  void selectItem(int n, int reqId, StreamSession& session) override;
  void sendControl(int control, int reqId, StreamSession& session) override;
  int selectedChoiceId(StreamSession& session) override;
  void setUserText(unsigned index, const std::string& text, StreamSession& session) override;
  std::string getUserText(unsigned index, StreamSession& session) override;
  bool isUserTextHidden(unsigned index, StreamSession& session) override;
  std::vector<MXButton> mxButtons(StreamSession& session) override;
  std::vector<std::string> mxHelp(StreamSession& session) override;
  std::string mxVerboseHelp(StreamSession& session) override;
  void jump(char letter, int reqId, StreamSession& session) override;
  void linesPerPage(unsigned lines, int reqId, StreamSession& session) override;

  // The Streamer's own operations.
  void setProviderMode(int mode) override;
  int underlyingProviderMode() const override;
  bool isLocalMediaMode() const override;
  bool isAccountOk(int source) const override;
  void goToPlayView(int reqId, StreamSession& session) override;
  bool optionsMenu(int reqId, StreamSession& session) override;
  void rateTrack(int code, int reqId, StreamSession& session) override;
  void setPandoraRatingEnabled(bool enabled) override;
  StreamSession& nowPlayingSession() override;
  // Nothing while there is no Streamer: a session it never had, or one that
  // outlives it, has nothing to mark or forget.
  void addClientSession(StreamSession& session) override;
  void removeClientSession(StreamSession& session) override;
  bool selectNowPlayingItem(unsigned n) override;
  void airPlayPrevent(StreamSession& session) override;
  void airPlayBusy(StreamSession& session) override;
  void airPlayAllow(StreamSession& session) override;

  // The module's play status; all false before the module link exists.
  bool moduleIsPlaying() const override;
  bool moduleIsPaused() const override;
  bool moduleIsPlayEmpty() const override;

  // The system state machine.
  bool sysInInactivityTimeout() const override;
  bool sysInErrorMessage() const override;
  bool sysServiceRestorePending() const override;
  bool sysOffReceived() const override;
  void sysSetInactiveAccountShown(bool shown) override;

  void addUserTextNode(int a, int b, int c) override;

 private:
  static Streamer& streamer();
  static const BcModule* module();

  StrovelSysProxy& proxy_;
};
