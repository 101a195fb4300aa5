// What a keypad's UI reaches outside itself: the Streamer's menu operations
// on the screen that owns a session's current menu, the top level of the
// keypad's session (the Streamer's top menu), the Streamer's play and
// provider queries, the module's play status and the system state machine's
// few flags. The program installs one adapter over the real objects at
// start-up; tests install their own.
#pragma once

#include <string>
#include <vector>

#include "KeypadDisplay.h"
#include "MXButton.h"
#include "StreamSession.h"

class UIServices : public DisplayStreamerView, public TopLevel {
 public:
  // Menu operations on the session's current screen; replies come back as
  // messages to the machine the session names.
  virtual std::string title(StreamSession& session) = 0;
  virtual std::string info(StreamSession& session) = 0;
  virtual void getList(unsigned start, unsigned count, int reqId, StreamSession& session) = 0;
  virtual void goBack(unsigned levels, int reqId, StreamSession& session) = 0;
  virtual void goHome(int reqId, StreamSession& session) = 0;
  virtual void selectItem(int n, int reqId, StreamSession& session) = 0;
  virtual void sendControl(int control, int reqId, StreamSession& session) = 0;
  virtual int selectedChoiceId(StreamSession& session) = 0;
  virtual void setUserText(unsigned index, const std::string& text, StreamSession& session) = 0;
  virtual std::string getUserText(unsigned index, StreamSession& session) = 0;
  virtual bool isUserTextHidden(unsigned index, StreamSession& session) = 0;
  virtual std::vector<MXButton> mxButtons(StreamSession& session) = 0;
  virtual std::vector<std::string> mxHelp(StreamSession& session) = 0;
  virtual std::string mxVerboseHelp(StreamSession& session) = 0;
  virtual void jump(char letter, int reqId, StreamSession& session) = 0;
  virtual void linesPerPage(unsigned lines, int reqId, StreamSession& session) = 0;

  // The Streamer's own operations.
  virtual void setProviderMode(int mode) = 0;
  virtual int underlyingProviderMode() const = 0;
  virtual bool isLocalMediaMode() const = 0;
  // Source 7 (Pandora) or 9 (SiriusXM): the account is signed in.
  virtual bool isAccountOk(int source) const = 0;
  virtual void goToPlayView(int reqId, StreamSession& session) = 0;
  // True when the Streamer opened an options menu.
  virtual bool optionsMenu(int reqId, StreamSession& session) = 0;
  virtual void rateTrack(int code, int reqId, StreamSession& session) = 0;
  virtual void setPandoraRatingEnabled(bool enabled) = 0;
  // The history of the session that started the stream; while nothing has
  // played from a list, the top menu alone as it is at this moment.
  virtual StreamSession& nowPlayingSession() = 0;
  // The keypad's session, known to the Streamer while the UI lives: its
  // copies of the module's lists mark what the module plays.
  virtual void addClientSession(StreamSession& session) = 0;
  virtual void removeClientSession(StreamSession& session) = 0;
  virtual bool selectNowPlayingItem(unsigned n) = 0;
  virtual void airPlayPrevent(StreamSession& session) = 0;
  virtual void airPlayBusy(StreamSession& session) = 0;
  virtual void airPlayAllow(StreamSession& session) = 0;

  // The module's play status.
  virtual bool moduleIsPlaying() const = 0;
  virtual bool moduleIsPaused() const = 0;
  virtual bool moduleIsPlayEmpty() const = 0;

  // The system state machine.
  virtual bool sysInInactivityTimeout() const = 0;
  virtual bool sysInErrorMessage() const = 0;
  virtual bool sysServiceRestorePending() const = 0;
  virtual bool sysOffReceived() const = 0;
  virtual void sysSetInactiveAccountShown(bool shown) = 0;

  // Creates the keypad's user-text node and its three form-field nodes
  // under 9.a.b.c.
  virtual void addUserTextNode(int a, int b, int c) = 0;
};
