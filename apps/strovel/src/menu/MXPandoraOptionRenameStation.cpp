/*
 * Turns the name typed on the keypad into a queued RenameStation task, while the shared base
 * refuses a blank name and handles Back and Home.
 */
#include "MXPandoraOptionRenameStation.h"

#include "ProductTexts.h"
#include "StreamerTask.h"
#include "dbstrm.h"

// The base is built before untitledInfo_ exists, so its constructor may keep the reference but
// must not use it.
MXPandoraOptionRenameStation::MXPandoraOptionRenameStation()
    : MXPandoraTextEntry(kPandoraRenameStation, "Enter new name", untitledInfo_) {}

std::string MXPandoraOptionRenameStation::getUserText(unsigned, StreamSession&) {
  const std::string& value = userText_.front();
  cmx << "MXPandoraOptionRenameStation::getUserText = " << value << std::endl;
  return value;
}

void MXPandoraOptionRenameStation::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPandoraOptionRenameStation::selectItem(", {n, reqId});
  confirm(StreamerTaskType::RenameStation, reqId, session);
}
