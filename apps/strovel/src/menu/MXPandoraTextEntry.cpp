/*
 * Runs a text entry from opening to leaving. select lays out the two rows, confirm then shows the
 * blank-text row or queues the text, and Back and Home take the module out of its text screen
 * before any level is popped.
 */
#include "MXPandoraTextEntry.h"

#include "ServiceScreen.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"

MXPandoraTextEntry::MXPandoraTextEntry(const std::string& name, const std::string& prompt,
                                       MenuExtension& result)
    : MXTextEntry(name, prompt), result_(result) {
  userText_ = {""};
  hidden_ = {false};
}

void MXPandoraTextEntry::select(int reqId, StreamSession& session) {
  log("MXPandoraTextEntry::select(", {reqId});
  resetStart();
  // The order must follow EntryRow, because confirm marks the blank row by its index, 1.
  add(&result_, 1);
  add(&emptySearch_, 1);
  MXCommon::select(reqId, session);
}

void MXPandoraTextEntry::confirm(StreamerTaskType task, int reqId, StreamSession& session) {
  const std::string text = userText_.front();
  if (MXPandoraEmptySearchInfo::isBlank(text)) {
    session.currentContext().selectedItem(EntryRow_Blank);
    emptySearch_.select(reqId, session);
    return;
  }
  theStreamer().queueTask(task, session, reqId, 0, 0, text);
}

void MXPandoraTextEntry::goBack(unsigned levels, int reqId, StreamSession& session) {
  log("MXPandoraTextEntry::goBack(", {levels, reqId});
  sendModuleLeftArrow();
  // The levels argument is only logged; Back leaves both entry levels whatever the keypad asked
  // for.
  session.popContext(kEntryLevels);
  reply(StreamerEvent::GoBackStatus, reqId, session);
}

void MXPandoraTextEntry::goHome(int reqId, StreamSession& session) {
  log("MXPandoraTextEntry::goHome(", {reqId});
  sendModuleLeftArrow();
  session.popContext(1);
  MXCommon::goHome(reqId, session);
}
