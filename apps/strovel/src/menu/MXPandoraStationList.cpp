/*
 * Takes a signed-in keypad either into the module's stations through a GoTo task or to Now Playing
 * while the last Pandora stream is restored.
 */
#include "MXPandoraStationList.h"

#include "BcModule.h"
#include "MenuSystemServices.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"

MXPandoraStationList::MXPandoraStationList() : MXMenu("Station List") {}

void MXPandoraStationList::getList(unsigned start, unsigned count, int reqId,
                                   StreamSession& session) {
  log("MXPandoraStationList::getList(", {start, count, reqId});
  MenuExtension::getList(start, count, reqId, session);
}

void MXPandoraStationList::select(int reqId, StreamSession& session) {
  log("MXPandoraStationList::select(", {reqId});
  Streamer& streamer = theStreamer();
  // A restore needs both that Pandora is not already playing and that the Streamer can restore it;
  // with Pandora playing, the row opens the list.
  if (theBcModule()->isPlayingPandora() || !streamer.canRestore(ProviderMode_Pandora)) {
    // The GoTo task answers the keypad once the module shows the stations.
    streamer.queueTask(StreamerTaskType::GoTo, session, reqId, StreamSource_Pandora);
    return;
  }
  // No task carries reqId on this path, so the keypad is answered here.
  replyNowPlaying(reqId, session);
  MENU_RestoreService(ProviderMode_Pandora, session);
}
