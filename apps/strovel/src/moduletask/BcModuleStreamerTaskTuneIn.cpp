// The module task's TuneIn and party pieces: the TuneIn search, rating a
// TuneIn station (adding or removing a favourite), TuneIn's message views,
// and the module's refusals to join a full party or to share content.
//
// A keypad session gets an info screen; the Streamer's and the system's
// sessions have no screen, so the system control hears of a refused share
// through an event instead.
#include <ostream>
#include <string>

#include "BcModule.h"
#include "BcModuleStreamerTask.h"
#include "Locale.h"
#include "Msg.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "StreamerBcModule.h"
#include "StreamerEvent.h"
#include "StreamerTaskProc.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

namespace {

// These event texts go out as sData of the InfoScreen message posted to the task processor, beside
// the screen that the session itself is given.
const char* const kFavoriteAddedEvent = "TuneIn Favorite Added";
const char* const kFavoriteRemovedEvent = "TuneIn Favorite Removed";
const char* const kFavoriteFailedEvent = "TuneIn Favorite Failed";
// The module's word for each result, held as the message view so that the
// acknowledgement goes back as the result asks.
const char* const kFavoriteAddedText = "Favorite added";
// tuneinFavorite() stores the text together with the screen id in msgView_, so the two have to be
// changed as a pair.
const char* const kFavoriteRemovedText = "Favorite removed";

// Screen ids 132 and 83 are compared with the id of the message view, while 92 is the id
// tuneinFavorite() writes into it.
constexpr unsigned kTuneInSearchScreen = 132;
constexpr unsigned kFavoriteScreen = 92;
constexpr unsigned kSharedContentScreen = 83;
// Searched for as a substring, so the module's message may carry other text around it and still
// match.
const char* const kSharedContentText = "This content can't be shared";

// PartyJoin d1: the party is full.
constexpr int kPartyJoinFull = 3;

const char* const kPartyFullText =
    "I'm sorry, this party is full.\nYou can create up to two parties, with up to four rooms "
    "participating in each party at any given time.\nTo create a new party, select Party->Share.";
const char* const kSpotifyContentText =
    "I'm sorry, Spotify content cannot be shared.\nTo continue sharing, please select different "
    "content.\nTo play Spotify, please discontinue sharing.";
const char* const kOtherContentText =
    "I'm sorry, High Definition audio cannot be shared.\nTo continue sharing, please select "
    "different content.\nTo play this content, please discontinue sharing.";

// Every kind other than Keypad counts as having no screen, so a newly added kind gets the event
// and not the info screen until it is named here.
bool hasNoScreen(const StreamSession& session) {
  return session.kind() != StreamSession::Kind::Keypad;
}

}  // namespace

// ------------------------------------------------------------ TuneIn search

void BcModuleStreamerTask::tuneinSearch() {
  // Runs in two passes: step 0 sends the text and returns, and the next pass finds step_ at 1 and
  // deals with the module's result.
  logOperation("tuneinSearch");
  cstrmtask << " Search for \"" << string1() << "\"" << std::endl;
  if (step_ == 0) {
    // A refused text ends the task while step_ is still 0, because no answer would come to start
    // the second pass.
    if (!sendSearchText(string1())) {
      abandonTask("search text refused");
      return;
    }
    step_ = 1;
    return;
  }
  StreamSession& session = *pSession();
  // With no results there is no list to cache, so the session gets an info screen in place of the
  // SelectItemStatus reply.
  if (bcModule()->isTuneInNoResults()) {
    MXTuneInSearchInfo& info = serviceScreens_.tuneInSearchInfo;
    info.setText("No search results for \"" + string1() + "\". Please try again.");
    present("", &info);
  } else {
    cacheChoices();
    reply(StreamerEvent::SelectItemStatus);
  }
  // Done for both outcomes, and only after the screen or reply has been handled. It is skipped
  // when there is no Streamer session or when that session did the search itself, as there is then
  // nothing to copy.
  StreamSession* own = streamerSession();
  if (own != nullptr && own != &session) copySessionContexts(session, *own);
  taskDone();
}

// --------------------------------------------------------- TuneIn favourite

void BcModuleStreamerTask::tuneinFavorite(int rating) {
  logOperation("tuneinFavorite");
  cstrmtask << " " << rating << std::endl;
  // Checked on both passes and before any command is sent, which lets the branches below treat
  // everything that is not a like as a dislike.
  if (rating != kRatingLike && rating != kRatingDislike) {
    abandonTask("Unsupported TuneIn Rating");
    return;
  }
  // step_ is raised before the command goes out, so the next run takes the result part and does
  // not send the rating twice.
  if (step_ == 0) {
    step_ = 1;
    if (rating == kRatingLike) {
      bcModule()->drcCmdLike();
    } else {
      bcModule()->drcCmdDislike();
    }
    return;
  }
  copyNowPlayingInto(*pSession());
  MXTuneInFavoriteInfo& info = serviceScreens_.tuneInFavoriteInfo;
  const char* event = nullptr;
  if (rating == kRatingLike) {
    info.setAdded();
    msgView_.set(kFavoriteScreen, kFavoriteAddedText);
    event = kFavoriteAddedEvent;
  } else {
    info.setRemoved();
    msgView_.set(kFavoriteScreen, kFavoriteRemovedText);
    event = kFavoriteRemovedEvent;
  }
  // The announcement goes to the task processor and the info screen to the session, so listeners
  // other than the rating session learn of the change too.
  Msg announce(StreamerEvent::InfoScreen, MXTuneInFavoriteInfo::infoId(), 0);
  announce.sData = event;
  taskProc()->post(announce);
  present("", &info);
  taskDone();
}

// ------------------------------------------------------------ TuneIn messages

bool BcModuleStreamerTask::tuneinMsg() {
  logOperation("tuneinMsg");
  logMsgView();
  // These views count as handled and nothing is presented. Unlike the other branches that return
  // true, this one does not end the task.
  if (msgView_.isFavoriteAdded() || msgView_.isScreen93()) return true;
  StreamSession* held = taskSession();
  if (held == nullptr) {
    abandonTask("no session for the TuneIn message");
    return false;
  }
  if (msgView_.screenId() == kTuneInSearchScreen) {
    // An empty current context is not pushed, so going back from the search screen does not lead
    // to a blank level.
    if (held->currentContext().size() > 0) held->pushContext();
    MXTuneInSearch& search = serviceScreens_.tuneInSearch;
    present(tr(search.untranslatedName()), &search);
    endTask();
    return true;
  }
  // Screen 99 is taken as the failure of a favourite: the same info object as for added and
  // removed is set to its error state, then announced and presented.
  if (msgView_.isScreen99()) {
    MXTuneInFavoriteInfo& info = serviceScreens_.tuneInFavoriteInfo;
    info.setError();
    Msg failed(StreamerEvent::InfoScreen, MXTuneInFavoriteInfo::infoId(), 0);
    failed.sData = kFavoriteFailedEvent;
    taskProc()->post(failed);
    present("", &info);
    endTask();
    return true;
  }
  abandonTask("Unsupported TuneIn Msg");
  return false;
}

// ----------------------------------------------------------- party messages

void BcModuleStreamerTask::partyMsg() {
  // Each handler tests the view itself, and ends the task when the view is its own. endTask() is
  // therefore called here only when both declined, or the task would be ended twice.
  logOperation("partyMsg");
  logMsgView();
  if (!partyFullMsg() && !partySelectedUnsupportedFmtMsg()) endTask();
}

// Returns false without side effects when the view is not about a full party, so that partyMsg()
// can try the next handler. The session is optional: without one the screen is left out, but
// PartyJoin is still posted.
bool BcModuleStreamerTask::partyFullMsg() {
  if (!msgView_.isPartyFull()) return false;
  logOperation("partyFullMsg");
  logMsgView();
  StreamSession* held = taskSession();
  if (held != nullptr) {
    copyNowPlayingInto(*held);
    MXPartyInfo& info = serviceScreens_.partyInfo;
    info.setInfo(static_cast<int>(msgView_.screenId()), "", tr(kPartyFullText));
    present(tr(info.untranslatedName()), &info);
  }
  taskProc()->post(Msg(StreamerEvent::PartyJoin, kPartyJoinFull, 0));
  endTask();
  return true;
}

// Needs both screen id 83 and the refusal text; either alone returns false and changes nothing. A
// session with a screen is shown the reason, while a missing or screenless one leads to a
// PartyUnsupportedFmt event carrying the play mode.
bool BcModuleStreamerTask::partySelectedUnsupportedFmtMsg() {
  const std::string text = msgView_.text();
  if (msgView_.screenId() != kSharedContentScreen ||
      text.find(kSharedContentText) == std::string::npos)
    return false;
  logOperation("partySelectedUnsupportedFmtMsg");
  BcModule& module = *bcModule();
  StreamSession* held = taskSession();
  if (held == nullptr || hasNoScreen(*held)) {
    // Spotify has a wording of its own; other content is named by the
    // provider of the stream the module plays.
    const int mode = module.takeSpotifyActive()
                         ? kSpotifyContentMode
                         : StreamerBcModule::playModeFromStreamFileType(
                               static_cast<uint8_t>(module.streamFileType()));
    taskProc()->post(Msg(StreamerEvent::PartyUnsupportedFmt, mode, 0));
  } else {
    logMsgView();
    copyNowPlayingInto(*held);
    // takeSpotifyActive() is called on both branches of this if, but only one of them runs, so it
    // is asked once per message. Keep it that way when merging the branches.
    const char* shown = module.takeSpotifyActive() ? kSpotifyContentText : kOtherContentText;
    MXPartyInfo& info = serviceScreens_.partyInfo;
    info.setInfo(static_cast<int>(msgView_.screenId()), "", tr(shown));
    present(tr(info.untranslatedName()), &info);
  }
  // Sent for both kinds of session, after the wording or play mode has been worked out from the
  // module's state.
  module.drcCmdHome();
  endTask();
  return true;
}
