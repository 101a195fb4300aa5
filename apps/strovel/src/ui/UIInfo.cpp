// The info state of a keypad's UI: a title, a text paged four lines at a
// time and up to two soft buttons.
#include "StreamerEvent.h"
#include "StringUtils.h"
#include "UI.h"
#include "UIServices.h"

namespace {
constexpr int kInfoPage = 4;
constexpr int kInfoLockPeriod = 6000;
constexpr int kBackButton = 2;
const char* const kInactiveAccount = "Sorry, this account is no longer active.";
const char* const kFavoriteRemoved = "Favorite Removed";
}  // namespace

void UI::enterInfo() {
  firstRow_ = 0;
  if (!(infoRedraw_ && displayStyle_ == 1)) display_.event(INIT_DISPLAY, Screen_Info, 0, false);
  infoRedraw_ = false;
  // A keypad that fetches its own rows gets a second before the screen is
  // drawn; it alone waits.
  if (displayStyle_ == 1 && !display_.pause().wait([this] { drawInfo(); })) return;
  drawInfo();
}

void UI::drawInfo() {
  const std::string title = streamer_.title(streamSession_);
  show(title, Screen_Info, 15);
  const std::vector<MXButton> buttons = streamer_.mxButtons(streamSession_);
  infoBackButton_ = false;
  for (const MXButton& button : buttons)
    infoBackButton_ = infoBackButton_ || button.id() == kBackButton;
  sendButtons(buttons);
  std::string text = streamer_.info(streamSession_);
  if (text.find(kInactiveAccount) != std::string::npos) streamer_.sysSetInactiveAccountShown(true);
  StringUtils::spaceAfterCommas(text);
  wrapInfo(text);
  sendInfoScreen(firstRow_);
  if (lockHeld_) setMenuLockTimer(kInfoLockPeriod);
  // The keypad shows the removal for a second before it takes anything else.
  if (title == kFavoriteRemoved) display_.pause().wait([] {});
}

void UI::infoCompletion(const Msg* msg) {
  if (!streamer_.mxButtons(streamSession_).empty()) return;
  if (msg->d1 == MenuReply_NowPlaying) {
    STATE_TRANSITION(&nowPlaying_);
    return;
  }
  switch (streamSession_.selectedType()) {
    case MenuItemType_Info:
      infoRedraw_ = true;
      STATE_TRANSITION(&info_);
      break;
    case MenuItemType_NowPlaying: STATE_TRANSITION(&nowPlaying_); break;
    case MenuItemType_TextEntry:
      if (useForms_ == 0) {
        STATE_TRANSITION(&textEntry_);
      } else {
        STATE_TRANSITION(&formEntry_);
      }
      break;
    case MenuItemType_Menu: STATE_TRANSITION(&menu_); break;
    default:
      // Nothing to show for the level above: the screen stays until a key.
      break;
  }
}

const Msg* UI::infoHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START: enterInfo(); return nullptr;
    case Msg::EXIT: streamer_.sysSetInactiveAccountShown(false); return nullptr;
    case KeyCode_CHAN_UP: return nullptr;
    case KeyCode_PAGE_UP:
    case KeyCode_TRACK_FORWARD:
      if (firstRow_ > 0) {
        firstRow_ -= kInfoPage;
        sendInfoScreen(firstRow_);
      }
      return nullptr;
    case KeyCode_PAGE_DOWN:
    case KeyCode_TRACK_REVERSE:
      if (firstRow_ + kInfoPage < infoLineCount_) {
        firstRow_ += kInfoPage;
        sendInfoScreen(firstRow_);
      }
      return nullptr;
    case KeyCode_CHAN_DOWN:
    case KeyCode_PREV_CHAN:
      // The session is never at its top under an info screen; if it were,
      // going back would leave nothing to wait for.
      if (infoBackButton_ && msg->d1 != kKeyHeld && !streamSession_.atTop()) {
        streamer_.goBack(1, 0, streamSession_);
        STATE_TRANSITION(&pending_);
      }
      return nullptr;
    case KeyCode_SELECT:
      if (!streamer_.mxButtons(streamSession_).empty()) {
        streamer_.selectItem(0, 0, streamSession_);
        STATE_TRANSITION(&pending_);
      }
      return nullptr;
    case StreamerEvent::InfoScreenDone:
    case StreamerEvent::SelectItemStatus: infoCompletion(msg); return nullptr;
    case StreamerEvent::InfoScreen: infoRedraw_ = true; return msg;
    default: return msg;
  }
}
