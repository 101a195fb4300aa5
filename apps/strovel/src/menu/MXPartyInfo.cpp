/*
 * Shows whatever message setInfo last filled in; both ways out just answer the keypad and send no
 * command to the module.
 */
#include "MXPartyInfo.h"

#include "Msg.h"
#include "ServiceScreen.h"
#include "StreamSession.h"
#include "StreamerEvent.h"

MXPartyInfo::MXPartyInfo() : MXInfo("", "") {}

void MXPartyInfo::setInfo(int screenId, const std::string& title, const std::string& text) {
  screenId_ = screenId;
  name_ = title;
  text_ = text;
  setButtons(okButton(), theNullButton, theNullButton);
}

void MXPartyInfo::selectItem(int n, int reqId, StreamSession& session) {
  log("MXPartyInfo::selectItem(", {n, reqId});
  replyNowPlaying(reqId, session);
}

// Does not call MXCommon::goBack and ignores the level count, so no level is popped here.
void MXPartyInfo::goBack(unsigned, int reqId, StreamSession& session) {
  log("MXPartyInfo::goBack(", {reqId});
  reply(StreamerEvent::GoBackStatus, reqId, session);
}
