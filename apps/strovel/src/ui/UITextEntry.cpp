// Text and form entry on a keypad: textEntry edits one field at a time with
// the keypad's keys (or takes a whole text the keypad writes to its user-text
// variable); formEntry shows every field at once and submits on OK.
#include "Locale.h"
#include "StreamerEvent.h"
#include "StrovelCodes.h"
#include "UI.h"
#include "UIServices.h"

namespace {
constexpr int kTextLockPeriod = 18000;
constexpr unsigned kMaxTextLength = 50;
constexpr int kVerboseHelpField = 18;
constexpr int kEditedTextField = 19;
constexpr int kFormValueField = 24;
// A form holds at most this many fields.
constexpr size_t kFormFields = 3;
const char* const kMissingField = "null";

bool isEditingKey(int event) {
  switch (event) {
    case KeyCode_CHAN_UP:
    case KeyCode_CHAN_DOWN:
    case KeyCode_TRACK_FORWARD:
    case KeyCode_TRACK_REVERSE:
    case PREV_RELEASE:
    case NEXT_RELEASE:
    case PLUS_RELEASE:
    case MINUS_RELEASE:
    case PREV_HOLD:
    case NEXT_HOLD:
    case PLUS_HOLD:
    case MINUS_HOLD: return true;
    default: return false;
  }
}
}  // namespace

void UI::drawEditedText() {
  sendSingleFieldDisplay(
      display_, textBuffer_.text(), displayInstance_, Screen_Help, kEditedTextField,
      textBuffer_.cursor(),
      streamer_.isUserTextHidden(static_cast<unsigned>(fieldIndex_), streamSession_));
}

void UI::promptField() {
  if (lockHeld_) setMenuLockTimer(kTextLockPeriod);
  display_.event(INIT_DISPLAY, Screen_Help, 0, false);
  show(streamer_.title(streamSession_), Screen_Help, kTitleField);
  sendButtons(streamer_.mxButtons(streamSession_));
  show(helpLines_[fieldIndex_], Screen_Help, kHelpField);
  textBuffer_.clear();
  textBuffer_.setMaxLength(kMaxTextLength);
  // A stored password is never sent back to the keypad: a hidden field
  // starts empty.
  const unsigned index = static_cast<unsigned>(fieldIndex_);
  const bool hidden = streamer_.isUserTextHidden(index, streamSession_);
  const std::string stored = hidden ? std::string() : streamer_.getUserText(index, streamSession_);
  textBuffer_.assign(TextEntryBuffer(stored.c_str()));
  drawEditedText();
}

void UI::storeUserText(unsigned index, const std::string& text) {
  // A hidden field is never loaded with the screen's stored text, so when it
  // comes back empty the user left it alone: the screen keeps what it has
  // rather than losing a stored password to an untouched field.
  if (text.empty() && streamer_.isUserTextHidden(index, streamSession_)) return;
  streamer_.setUserText(index, text, streamSession_);
}

void UI::submitField(const std::string& text, bool fromKeypad) {
  if (!fromKeypad) show(loadingText(), Screen_Help, kTitleField, {kAttrNotice});
  storeUserText(static_cast<unsigned>(fieldIndex_), text);
  ++fieldIndex_;
  if (static_cast<size_t>(fieldIndex_) < helpLines_.size()) {
    postSelf(StreamerEvent::FormContinue);
    return;
  }
  if (fromKeypad) {
    // Only a row that leads somewhere is chosen; without one the texts stay
    // stored with the screen.
    std::vector<MenuItem> rows = currentChoices();
    const int type = rows.empty() ? 0 : rows[0].type();
    if (type < MenuItemType_Menu || type > MenuItemType_TextEntry) return;
  }
  streamer_.selectItem(0, 0, streamSession_);
  STATE_TRANSITION(&pending_);
}

const Msg* UI::textEntryHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START:
      helpLines_ = streamer_.mxHelp(streamSession_);
      fieldIndex_ = 0;
      // A screen without fields still asks for one text.
      if (helpLines_.empty()) helpLines_.push_back(std::string());
      postSelf(StreamerEvent::FormContinue);
      return nullptr;
    case StreamerEvent::FormContinue:
      if (static_cast<size_t>(fieldIndex_) < helpLines_.size()) promptField();
      return nullptr;
    case KeyCode_TRACK_FORWARD:
    case PLUS_RELEASE:
    case PLUS_HOLD:
      textBuffer_.nextChar();
      drawEditedText();
      return nullptr;
    case KeyCode_TRACK_REVERSE:
    case MINUS_RELEASE:
    case MINUS_HOLD:
      textBuffer_.prevChar();
      drawEditedText();
      return nullptr;
    case KeyCode_CHAN_UP:
    case NEXT_RELEASE:
    case NEXT_HOLD:
      if (static_cast<unsigned>(textBuffer_.cursor()) < textBuffer_.maxLength() - 1) {
        textBuffer_.advance();
        drawEditedText();
      }
      return nullptr;
    case KeyCode_CHAN_DOWN:
    case PREV_RELEASE:
    case PREV_HOLD:
      if (textBuffer_.cursor() != 0) {
        textBuffer_.backspace();
        drawEditedText();
      }
      return nullptr;
    case KeyCode_SELECT:
      if (static_cast<size_t>(fieldIndex_) < helpLines_.size())
        submitField(textBuffer_.text(), false);
      return nullptr;
    case StreamerEvent::TextEntered:
      if (static_cast<size_t>(fieldIndex_) < helpLines_.size()) {
        textBuffer_.assign(TextEntryBuffer(msg->sData.c_str()));
        submitField(msg->sData, true);
      }
      return nullptr;
    default: return msg;
  }
}

void UI::showForm() {
  if (lockHeld_) setMenuLockTimer(kTextLockPeriod);
  helpLines_ = streamer_.mxHelp(streamSession_);
  // The form has three fields; further help lines have nowhere to go.
  if (helpLines_.size() > kFormFields) helpLines_.resize(kFormFields);
  verboseHelp_ = streamer_.mxVerboseHelp(streamSession_);
  display_.event(INIT_DISPLAY, Screen_Help, 0, false);
  show(streamer_.title(streamSession_), Screen_Help, kTitleField);
  show(verboseHelp_, Screen_Help, kVerboseHelpField);
  for (size_t i = 0; i < helpLines_.size(); ++i) {
    const unsigned index = static_cast<unsigned>(i);
    show(helpLines_[i], Screen_Help, kHelpField + static_cast<int>(i));
    TextEntryBuffer& buffer = formBuffers_[i];
    buffer.clear();
    buffer.setMaxLength(kMaxTextLength);
    const bool hidden = streamer_.isUserTextHidden(index, streamSession_);
    const std::string stored = streamer_.getUserText(index, streamSession_);
    if (stored == kMissingField) continue;
    // A stored password stays with the screen: the field is shown empty.
    if (!hidden) buffer.assign(TextEntryBuffer(stored.c_str()));
    sendSingleFieldDisplay(display_, buffer.text(), displayInstance_, Screen_Help,
                           kFormValueField + static_cast<int>(i), buffer.cursor(), hidden);
  }
}

void UI::submitForm() {
  show(loadingText(), Screen_Help, kTitleField, {kAttrNotice});
  for (size_t i = 0; i < helpLines_.size(); ++i) {
    storeUserText(static_cast<unsigned>(i), formBuffers_[i].text());
  }
  streamer_.selectItem(0, 0, streamSession_);
  STATE_TRANSITION(&pending_);
}

const Msg* UI::formEntryHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START: showForm(); return nullptr;
    case StreamerEvent::FormEntered:
      if (static_cast<unsigned>(msg->d1) < helpLines_.size()) {
        formBuffers_[static_cast<size_t>(msg->d1)].assign(TextEntryBuffer(msg->sData.c_str()));
      }
      return nullptr;
    case KeyCode_SELECT: submitForm(); return nullptr;
    case StreamerEvent::InfoScreenDone:
      if (msg->d1 == MenuReply_NowPlaying || streamSession_.title() == "Pandora Options") {
        STATE_TRANSITION(&nowPlaying_);
        return nullptr;
      }
      return msg;
    default: return isEditingKey(msg->event) ? nullptr : msg;
  }
}
