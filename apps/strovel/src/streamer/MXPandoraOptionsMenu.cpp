/*
 * Rebuilds the START list from the module's present state, then lets MXCommon::select open the
 * level with it.
 */
#include "MXPandoraOptionsMenu.h"

#include "BcModule.h"
#include "StreamSession.h"
#include "Streamer.h"

MXPandoraOptionsMenu::MXPandoraOptionsMenu() : MXMenu("Pandora Options") {}

void MXPandoraOptionsMenu::select(int reqId, StreamSession& session) {
  log("MXPandoraOptionsMenu::select(", {reqId});
  // add only appends, so without this reset each opening would repeat the rows of the one before.
  resetStart();
  BcModule* module = theBcModule();
  // With no module, or nothing playing or paused, Sign Out is the only row.
  if (module != nullptr && (module->isPlaying() || module->isPaused())) {
    if (ratingEnabled_) {
      add(&likeTrack_, 1);
      add(&dislikeTrack_, 1);
    }
    for (MenuExtension* option :
         {&newStationFromTrack_, &newStationFromArtist_, &bookmarkTrack_, &tiredOfTrack_}) {
      add(option, 1);
    }
    const std::string station = module->channel();
    if (station != kQuickMixStation) {
      add(&renameStation_, 1);
      add(&deleteStation_, 1);
      deleteStation_.setStationName(station);
    }
    add(&whyPlaying_, 1);
  }
  add(&confirmLogout_, 1);
  MXCommon::select(reqId, session);
}
