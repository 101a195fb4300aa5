// What the service screens share: their soft buttons, the choice between
// long and short prompts, the reply that sends a keypad to Now Playing and
// the module key that leaves a module view. The keypad draws the buttons
// with ids 1 and 2 only; OK or the confirming label is the first, Cancel the
// second (the one that also takes the Back key).
#pragma once

#include "BcModule.h"
#include "MXButton.h"
#include "MenuExtension.h"
#include "Msg.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"

constexpr int kConfirmButtonId = 1;
constexpr int kCancelButtonId = 2;

inline MXButton confirmButton(const char* label) { return MXButton(kConfirmButtonId, label); }
inline MXButton okButton() { return confirmButton("OK"); }
inline MXButton cancelButton() { return MXButton(kCancelButtonId, "Cancel"); }

// Display style 1 gets the long prompts that name the OK and Back keys; any
// other style the short questions that go with the soft buttons.
constexpr int kLongPromptDisplayStyle = 1;
inline bool wantsLongPrompts(const StreamSession& session) {
  return session.displayStyle() == kLongPromptDisplayStyle;
}

// Answers the keypad's request by sending it to Now Playing.
inline void replyNowPlaying(int reqId, StreamSession& session) {
  MenuExtension::postMsg(session.name(),
                         Msg(StreamerEvent::SelectItemStatus, MenuReply_NowPlaying, reqId));
}

// The module's Left Arrow key: the module leaves the view it shows. Without
// a module link there is nothing to leave.
inline void sendModuleLeftArrow() {
  if (BcModule* module = theBcModule()) module->drcCmdLeftArrow();
}
