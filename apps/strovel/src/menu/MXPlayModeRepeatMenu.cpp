/*
 * Rebuilds the Repeat menu on each opening: it marks the row of the Streamer's repeat mode, adds
 * the rows and replies. The chosen row later sends its own control.
 */
#include "MXPlayModeRepeatMenu.h"

#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"

MXPlayModeRepeatMenu::MXPlayModeRepeatMenu()
    : MXMenu("Repeat"), off_("Off"), single_("Single"), all_("All") {}

void MXPlayModeRepeatMenu::mark(MXPlayModeRepeat& current) {
  // Choices are compared by address, so current must be one of these members; a different object
  // would clear all the marks.
  for (MXPlayModeRepeat* choice : {&off_, &single_, &all_}) {
    choice->setFlags(choice == &current ? kCurrentChoiceFlag : "");
  }
}

void MXPlayModeRepeatMenu::select(int reqId, StreamSession& session) {
  log("MXPlayModeRepeatMenu::select(", {reqId});
  // An unknown mode keeps the marks of the last opening.
  switch (theStreamer().repeatMode()) {
    case RepeatMode_Off: mark(off_); break;
    case RepeatMode_All: mark(all_); break;
    case RepeatMode_Single: mark(single_); break;
    default: break;
  }
  resetStart();
  add(&off_, 1);
  add(&single_, 1);
  add(&all_, 1);
  MenuExtension::select(reqId, session);
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
