/*
 * Passes UI calls on to the Streamer, the module link, the system state machine or, for user text
 * nodes, a free function, and holds nothing itself but the reference to that state machine. The
 * Streamer and the module are looked up again on each call, so no pointer to either is kept here.
 * Menu calls carry the caller's session through by reference, so the Streamer works on that very
 * object. Most calls need a Streamer to exist already; opening a top level and adding or removing
 * a client session test for one first, and module queries test for a null link.
 */
#include "StrovelUiServices.h"

#include "BcModule.h"
#include "Streamer.h"
#include "StreamerTask.h"
#include "StreamerTree.h"
#include "StrovelSysProxy.h"

// Static and non-const in its result, so the const methods here can still call Streamer operations
// that are not const.
Streamer& StrovelUiServices::streamer() { return theStreamer(); }

// May be null, so each caller tests it before use. The pointer is to const, which limits this
// class to reading the module's state; changes have to go another way.
const BcModule* StrovelUiServices::module() { return theBcModule(); }

// ---- The display sender's view ----

int StrovelUiServices::playState() const { return streamer().playState(); }

std::string StrovelUiServices::playStateText() const { return streamer().playStateText(); }

bool StrovelUiServices::isMuted() const { return streamer().isMuted(); }

std::string StrovelUiServices::nowPlayingParentTitle() const {
  return streamer().nowPlayingParentTitle();
}

bool StrovelUiServices::canRestore(int mode) const { return streamer().canRestore(mode); }

int StrovelUiServices::providerMode() const { return streamer().providerMode(); }

// Calls a static function of Streamer, so unlike its neighbours it needs no Streamer object and
// depends on the mode alone.
std::string StrovelUiServices::providerName(int mode) const { return Streamer::providerName(mode); }

int StrovelUiServices::wifiConnectionStatus() const {
  // Without a module the status reads 0, so a caller cannot tell from 0 alone whether the link is
  // there.
  return module() != nullptr ? module()->wifiState().cnxnStatus() : 0;
}

bool StrovelUiServices::isAirPlayStreaming() const { return streamer().isAirPlayStreaming(); }

// The module's own mute state, asked separately from the Streamer's in isMuted(). With no module
// it reads as not muted.
bool StrovelUiServices::isModuleMuted() const { return module() != nullptr && module()->isMuted(); }

// ---- Menu operations ----

std::string StrovelUiServices::title(StreamSession& session) { return streamer().title(session); }

std::string StrovelUiServices::info(StreamSession& session) { return streamer().info(session); }

void StrovelUiServices::getList(unsigned start, unsigned count, int reqId, StreamSession& session) {
  streamer().getList(start, count, reqId, session);
}

void StrovelUiServices::goBack(unsigned levels, int reqId, StreamSession& session) {
  streamer().goBack(levels, reqId, session);
}

void StrovelUiServices::goHome(int reqId, StreamSession& session) {
  streamer().goHome(reqId, session);
}

void StrovelUiServices::selectItem(int n, int reqId, StreamSession& session) {
  streamer().selectItem(n, reqId, session);
}

void StrovelUiServices::sendControl(int control, int reqId, StreamSession& session) {
  streamer().sendControl(control, reqId, session);
}

int StrovelUiServices::selectedChoiceId(StreamSession& session) {
  return streamer().selectedChoiceId(session);
}

void StrovelUiServices::setUserText(unsigned index, const std::string& text,
                                    StreamSession& session) {
  streamer().setUserText(index, text, session);
}

std::string StrovelUiServices::getUserText(unsigned index, StreamSession& session) {
  return streamer().getUserText(index, session);
}

bool StrovelUiServices::isUserTextHidden(unsigned index, StreamSession& session) {
  return streamer().isUserTextHidden(index, session);
}

std::vector<MXButton> StrovelUiServices::mxButtons(StreamSession& session) {
  return streamer().mxButtons(session);
}

std::vector<std::string> StrovelUiServices::mxHelp(StreamSession& session) {
  return streamer().mxHelp(session);
}

std::string StrovelUiServices::mxVerboseHelp(StreamSession& session) {
  return streamer().mxVerboseHelp(session);
}

void StrovelUiServices::jump(char letter, int reqId, StreamSession& session) {
  streamer().jump(letter, reqId, session);
}

void StrovelUiServices::linesPerPage(unsigned lines, int reqId, StreamSession& session) {
  streamer().linesPerPage(lines, reqId, session);
}

// ---- The Streamer's own operations ----

void StrovelUiServices::setProviderMode(int mode) { streamer().setProviderMode(mode); }

int StrovelUiServices::underlyingProviderMode() const {
  return streamer().underlyingProviderMode();
}

bool StrovelUiServices::isLocalMediaMode() const { return streamer().isLocalMediaMode(); }

bool StrovelUiServices::isAccountOk(int source) const { return streamer().isAccountOk(source); }

void StrovelUiServices::goToPlayView(int reqId, StreamSession& session) {
  streamer().goToPlayView(reqId, session);
}

bool StrovelUiServices::optionsMenu(int reqId, StreamSession& session) {
  return streamer().optionsMenu(reqId, session);
}

void StrovelUiServices::rateTrack(int code, int reqId, StreamSession& session) {
  streamer().rateTrack(code, reqId, session);
}

void StrovelUiServices::setPandoraRatingEnabled(bool enabled) {
  streamer().setPandoraRatingEnabled(enabled);
}

// Hands out a reference, not a copy: what a caller changes through it changes the session the
// Streamer handed over.
StreamSession& StrovelUiServices::nowPlayingSession() { return streamer().getNowPlayingSession(); }

void StrovelUiServices::openTopLevel(StreamSession& session) {
  // Uses the lookup that can return null instead of streamer(), whose reference leaves nothing to
  // test. With no Streamer the session stays exactly as the caller passed it.
  if (Streamer* found = STREAMER_Find()) found->openTopLevel(session);
}

void StrovelUiServices::addClientSession(StreamSession& session) {
  if (Streamer* found = STREAMER_Find()) found->addClientSession(session);
}

void StrovelUiServices::removeClientSession(StreamSession& session) {
  // The same null test lets a session be removed after the Streamer has gone, so tearing down a UI
  // does not depend on which of the two ends first.
  if (Streamer* found = STREAMER_Find()) found->removeClientSession(session);
}

bool StrovelUiServices::selectNowPlayingItem(unsigned n) {
  // The Streamer takes a signed index. Small values pass unchanged, 3 as 3, but one above the int
  // range turns negative: with 32-bit int, 4294967295 arrives as -1.
  return streamer().selectNowPlayingItem(static_cast<int>(n));
}

void StrovelUiServices::airPlayPrevent(StreamSession& session) {
  streamer().airPlayPrevent(session);
}

void StrovelUiServices::airPlayBusy(StreamSession& session) { streamer().airPlayBusy(session); }

void StrovelUiServices::airPlayAllow(StreamSession& session) { streamer().airPlayAllow(session); }

// ---- The module's play status ----

bool StrovelUiServices::moduleIsPlaying() const {
  // The null test must come first, since && then skips the call through the pointer. With no
  // module this and the two queries below are all false together, so a caller must not infer one
  // state from the other two being false.
  return module() != nullptr && module()->isPlaying();
}

bool StrovelUiServices::moduleIsPaused() const {
  return module() != nullptr && module()->isPaused();
}

bool StrovelUiServices::moduleIsPlayEmpty() const {
  return module() != nullptr && module()->isPlayEmpty();
}

// ---- The system state machine ----

bool StrovelUiServices::sysInInactivityTimeout() const { return proxy_.inInactivityTimeout(); }

bool StrovelUiServices::sysInErrorMessage() const { return proxy_.inErrorMessage(); }

bool StrovelUiServices::sysServiceRestorePending() const {
  return proxy_.isServiceRestorePending();
}

bool StrovelUiServices::sysOffReceived() const { return proxy_.offReceived(); }

void StrovelUiServices::sysSetInactiveAccountShown(bool shown) {
  proxy_.setInactiveAccountShown(shown);
}

// The leading :: is needed: without it the name would resolve to this method, which would then
// call itself without end.
void StrovelUiServices::addUserTextNode(int a, int b, int c) { ::addUserTextNode(a, b, c); }
