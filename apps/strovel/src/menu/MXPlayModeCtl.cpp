#include "MXPlayModeCtl.h"

#include "Locale.h"
#include "Msg.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StreamerUtil.h"
#include "dbstrm.h"

MXPlayModeCtl::MXPlayModeCtl(const std::string& name) : MXNowPlaying(name) {}

int MXPlayModeCtl::controlFor(const std::string& description) const {
  for (const auto& entry : ctlMap_) {
    if (tr(entry.first) == description) return entry.second;
  }
  return StreamerControl_None;
}

void MXPlayModeCtl::select(int reqId, StreamSession& session) {
  log("MXPlayModeCtl::select(", {reqId});
  // The row's text was translated when the menu was opened; after a change
  // of language no label may match, and then nothing is sent.
  const std::string chosen = session.currentContext().selected().description();
  const int control = controlFor(chosen);
  if (control != StreamerControl_None) {
    theStreamer().sendControl(control, reqId, session);
  } else {
    cmx << "MXPlayModeCtl::select() no play mode reads \"" << chosen << "\"" << std::endl;
  }
  session.pushContext();
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}
