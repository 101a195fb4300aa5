/*
 * Opens the Shuffle menu with the mark on the row of the Streamer's shuffle mode; the chosen row
 * later sends its own control.
 */
#include "MXPlayModeShuffleMenu.h"

#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"

MXPlayModeShuffleMenu::MXPlayModeShuffleMenu() : MXMenu("Shuffle"), off_("Off"), on_("On") {}

void MXPlayModeShuffleMenu::select(int reqId, StreamSession& session) {
  log("MXPlayModeShuffleMenu::select(", {reqId});
  // An unknown mode keeps the marks of the last opening.
  switch (theStreamer().shuffleMode()) {
    case ShuffleMode_Off:
      // Both rows are set in either case, because they are members and keep their flags between
      // openings.
      off_.setFlags(kCurrentChoiceFlag);
      on_.setFlags("");
      break;
    case ShuffleMode_On:
      off_.setFlags("");
      on_.setFlags(kCurrentChoiceFlag);
      break;
    default: break;
  }
  resetStart();
  add(&off_, 1);
  add(&on_, 1);
  MenuExtension::select(reqId, session);
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
