/*
 * Reports the outcome of a favourite operation on one reusable screen, whose title and text are
 * set together before it is shown. OK replaces the session's history with that of the Now Playing
 * session, and then replies.
 */
#include "MXTuneInFavoriteInfo.h"

#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"

MXTuneInFavoriteInfo::MXTuneInFavoriteInfo() : MXInfo("TuneIn Favorite Info", "") {}

void MXTuneInFavoriteInfo::setResult(const char* title, const char* text) {
  // Overwrites the constructor's title, so nothing of an earlier result remains.
  name_ = title;
  text_ = text;
}

void MXTuneInFavoriteInfo::setAdded() {
  setResult("TuneIn Favorite Added",
            "Your Favorite can be accessed by selecting \"My Favorites\" from the TuneIn menu.");
}

void MXTuneInFavoriteInfo::setRemoved() {
  setResult("TuneIn Favorite Removed",
            "This selection has been removed from your TuneIn Favorites.");
}

void MXTuneInFavoriteInfo::setError() {
  setResult("TuneIn Favorite Error",
            "This operation could not be performed at this time, Please try again later.");
}

void MXTuneInFavoriteInfo::selectItem(int n, int reqId, StreamSession& session) {
  log("MXTuneInFavoriteInfo::selectItem(", {n, reqId});
  session.copyContextList(theStreamer().getNowPlayingSession());
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
