// The menu state of a keypad's UI: the list the session stands in, paged on
// the keypad in one of two display styles, letter jumps and row choices.
#include "FatalReport.h"
#include "Locale.h"
#include "QVTree.h"
#include "StreamerEvent.h"
#include "StrovelCodes.h"
#include "UI.h"
#include "UIServices.h"

// Shows the session's list a page at a time and turns page keys, letter jumps and row choices into
// requests to streamer_. On entry the window firstRow_/nextRow_ is set from the session; display
// style 2 draws its rows at once, while style 1 waits for StreamerSagGo, which stores the sag
// fields and asks for the rows that GetListStatus then draws. Paging moves the window first, then
// waits in navigationPending_ until the reply is handed back to menu_. A chosen row leaves through
// pending_.
REPORT_MODULE("apps/strovel/src/UIMenu.cpp");

namespace {

constexpr unsigned kMinRequestTime = 100;
constexpr int kPandoraPendingTimeout = 10000;

// Row attribute bits of the list.
constexpr int kAttrOpens = 0;
constexpr int kAttrCurrent = 26;
constexpr int kAttrAtTop = 30;
constexpr int kAttrChecked = 32;
constexpr int kAttrActive = 33;

// The provider bit of a top-level row, the first that matches.
struct ProviderBit {
  bool (MenuItem::*is)() const;
  int bit;
};
constexpr ProviderBit kProviderBits[] = {
    {&MenuItem::isPandora, 14}, {&MenuItem::isTuneIn, 31},      {&MenuItem::isSiriusXM, 15},
    {&MenuItem::isVTuner, 16},  {&MenuItem::isMediaServer, 12}, {&MenuItem::isUsb, 18},
    {&MenuItem::isParty, 34},
};

bool mirroredKeypad(int keypad) {
  return (keypad >= 81 && keypad <= 107) || (keypad >= 129 && keypad <= 137);
}

}  // namespace

// firstRow_ counts rows from 0, while nextRow_ is the 1-based number of the row after the page, or
// n + 1 when no row follows. With 12 rows and 5 lines, paging forward from nextRow_ 1 gives the
// pairs 0/6, 5/11 and 10/13, and paging back from 10 gives 5/11. A step back from row 3 would
// reach -2 and is held at 0.
void UI::computePageWindow(bool backward) {
  const int n = listRowCount();
  const int lines = linesPerScreen();
  firstRow_ = backward ? firstRow_ - lines : nextRow_ - 1;
  if (firstRow_ < 0) firstRow_ = 0;
  nextRow_ = firstRow_ + lines < n ? firstRow_ + lines + 1 : n + 1;
}

void UI::sendTitle() {
  const bool atTop = streamSession_.atTop();
  show(streamer_.title(streamSession_), Screen_Menu, kTitleField,
       atTop ? std::vector<int>{kAttrAtTop} : std::vector<int>{});
}

void UI::sendMenuPage(int screen, const std::vector<MenuItem>& rows, int first, int total) {
  display_.event(MM_NUM_AVAILABLE, listRowCount(), 0, false);
  const int lines = linesPerScreen();
  const bool atTop = streamSession_.atTop();
  const int provider = streamer_.providerMode();
  const int playState = streamer_.playState();
  const int count = static_cast<int>(rows.size());
  int i = 0;
  for (; i < count && i < lines; ++i) {
    const MenuItem& row = rows[i];
    std::vector<int> attributes;
    if (row.isSelected()) attributes.push_back(kAttrCurrent);
    if (row.isChecked()) attributes.push_back(kAttrChecked);
    const int type = row.type();
    if (atTop) {
      for (const ProviderBit& p : kProviderBits) {
        if ((row.*p.is)()) {
          attributes.push_back(p.bit);
          if (p.is == &MenuItem::isParty && provider == ProviderMode_Party)
            attributes.push_back(kAttrActive);
          break;
        }
      }
      // A mode row is marked current and opening only while its provider is in use and not
      // stopped. Otherwise it is marked opening just when canRestore refuses its mode, so a
      // restorable one gets no opening bit here.
      const int mode = row.mode();
      if (mode != ProviderMode_None) {
        if (mode == provider && playState != PlayState_Stopped) {
          attributes.push_back(kAttrCurrent);
          attributes.push_back(kAttrOpens);
        } else if (!streamer_.canRestore(mode)) {
          attributes.push_back(kAttrOpens);
        }
      } else if (type == MenuItemType_Menu) {
        attributes.push_back(kAttrOpens);
      }
    } else if (type == MenuItemType_Menu) {
      attributes.push_back(kAttrOpens);
    }
    if (type == MenuItemType_Info || type == MenuItemType_TextEntry)
      attributes.push_back(kAttrOpens);
    if (row.isActive() && playState != PlayState_Stopped && provider != ProviderMode_AirPlay &&
        provider != ProviderMode_Party && provider != ProviderMode_LocalService) {
      attributes.push_back(kAttrActive);
    }
    if (i == 0) attributes.push_back(kAttrScreenStart);
    if (first + i == 0) attributes.push_back(kAttrTextStart);
    // With useKeypadLines_ 1 the last row sent ends the screen, however short the page. Otherwise
    // the end marks belong to the bottom line: with 5 lines and rows 10 and 11 of 12, neither row
    // gets them and the blank fifth line below does.
    const bool lastOfScreen = useKeypadLines_ == 1 ? i == count - 1 : i == lines - 1;
    if (lastOfScreen) attributes.push_back(kAttrScreenEnd);
    if (total == first + i + 1 && (useKeypadLines_ == 1 || i == lines - 1))
      attributes.push_back(kAttrTextEnd);

    const std::string text = tr(row.description());
    if (mirroredKeypad(address_.keypad) && useKeypadLines_ == 1) {
      show(text, screen, 0, attributes, first + i);
    } else {
      show(text, screen, i, attributes);
    }
  }
  if (useKeypadLines_ == 0) {
    for (; i < lines; ++i) {
      show("", screen, i,
           i == lines - 1 ? std::vector<int>{kAttrScreenEnd, kAttrTextEnd} : std::vector<int>{});
    }
  }
}

const Msg* UI::menuHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::ENTER: {
      int n = listRowCount();
      if (n == 0) n = 1;
      if (theQVTree.exists(QVPath(totalChoicesPath())))
        theQVTree.set(QVPath(totalChoicesPath()), n, false);
      display_.event(INIT_DISPLAY, Screen_Menu, streamer_.selectedChoiceId(streamSession_), false);
      sendTitle();
      // A forward page starts at nextRow_ - 1, so a startChoice of 5 gives nextRow_ 6 and
      // firstRow_ 5.
      nextRow_ = static_cast<int>(streamSession_.currentContext().startChoice()) + 1;
      computePageWindow(false);
      if (displayStyle_ == 2) {
        std::vector<MenuItem> rows = currentPage();
        if (rows.empty()) {
          sendMenuPage(Screen_Menu, {emptyItem_}, firstRow_, 1);
        } else {
          sendMenuPage(Screen_Menu, rows, firstRow_, listRowCount());
        }
      } else if (displayStyle_ == 1) {
        minRequestTimeTimer.stop();
        // GetListStatus asks only whether this timer is still armed; the KeyCode_UNASSIGNED it
        // posts has no case in this handler.
        minRequestTimeTimer.post(this, Msg(KeyCode_UNASSIGNED, 0, 0), kMinRequestTime);
      }
      return nullptr;
    }
    case Msg::START: return nullptr;
    case Msg::EXIT:
      loadingScreen_ = Screen_Menu;
      loadingField_ = kTitleField;
      loadingText_ = loadingText();
      return nullptr;
    case StreamerEvent::GetListStatus: {
      // Without a list there is nothing to draw, so the session goes up one level, or to the play
      // screen when it is at its top.
      if (msg->d1 != MenuReply_Done) {
        if (streamSession_.atTop()) {
          STATE_TRANSITION(&nowPlaying_);
        } else {
          streamer_.goBack(1, 0, streamSession_);
          STATE_TRANSITION(&pending_);
        }
        return nullptr;
      }
      std::vector<MenuItem> rows = currentPage();
      if (displayStyle_ == 2) {
        sendTitle();
        sendMenuPage(Screen_Menu, rows, firstRow_, listRowCount());
        return nullptr;
      }
      if (displayStyle_ == 0) setDisplayStyle(1);
      // The keypad asked for sagCount_ rows, so a short list is padded to that number: 3 rows for
      // a request of 5 gain 2 fillers, and an empty list gains emptyItem_ and 4.
      if (rows.empty()) rows.push_back(emptyItem_);
      while (static_cast<int>(rows.size()) < sagCount_) rows.push_back(fillerItem_);
      // A keypad that asks at once gets its first list no sooner than a
      // second after the menu was entered; it alone waits for it.
      auto drawList = [this, rows, screen = sagScreen_, start = sagStart_, count = sagCount_,
                       base = sagBase_, reverse = sagReverse_] {
        // This may run after the wait, so it uses the rows and window captured by value; a
        // StreamerSagGo in between rewrites the sag fields without disturbing it.
        display_.go(screen, start, static_cast<unsigned>(count), base, rows, reverse, streamer_,
                    streamSession_);
      };
      if (minRequestTimeTimer.isArmed() && !display_.pause().wait(drawList)) return nullptr;
      drawList();
      return nullptr;
    }
    case StreamerEvent::StreamerSagGo: {
      // The request is packed into two words: d1 holds the reverse flag in bit 31, the screen in
      // bits 16 to 23 and the base in the low half; d2 holds start above count, so 0x000C0005 is
      // start 12, count 5. The unsigned casts keep a set top bit from spreading when shifted.
      const unsigned d1 = static_cast<unsigned>(msg->d1);
      const unsigned d2 = static_cast<unsigned>(msg->d2);
      sagReverse_ = (d1 >> 31) != 0;
      sagScreen_ = static_cast<unsigned char>((d1 >> 16) & 0xFF);
      sagBase_ = static_cast<int>(d1 & 0xFFFF);
      sagStart_ = static_cast<int>(d2 >> 16);
      sagCount_ = static_cast<int>(d2 & 0xFFFF);
      // A reverse window larger than its start begins at the first row.
      int start = sagReverse_ ? sagStart_ - sagCount_ + 1 : sagStart_;
      // A reverse request for 5 rows from 12 covers rows 8 to 12; one for 10 rows from 4 would
      // begin at -5.
      if (start < 0) start = 0;
      streamer_.getList(static_cast<unsigned>(start), static_cast<unsigned>(sagCount_), 0,
                        streamSession_);
      streamSession_.setLinesPerPage(static_cast<unsigned>(sagCount_));
      return nullptr;
    }
    case KeyCode_PAGE_UP:
    case KeyCode_TRACK_FORWARD:
    case KeyCode_PAGE_DOWN:
    case KeyCode_TRACK_REVERSE: {
      const bool backward = msg->event == KeyCode_PAGE_DOWN || msg->event == KeyCode_TRACK_REVERSE;
      // A waiting letter takes the page key for itself: the list jumps to startChar_, which is
      // then cleared so that the next page key pages again.
      if (startChar_ != 0) {
        streamer_.jump(startChar_, 0, streamSession_);
        STATE_TRANSITION(&pending_);
        startChar_ = 0;
        return nullptr;
      }
      const bool canMove = backward ? firstRow_ != 0 : listRowCount() >= nextRow_;
      if (!canMove) return nullptr;
      computePageWindow(backward);
      streamer_.getList(static_cast<unsigned>(firstRow_), static_cast<unsigned>(linesPerScreen()),
                        0, streamSession_);
      STATE_TRANSITION(&navigationPending_);
      return nullptr;
    }
    case CHOOSE_ITEM: chooseRow(msg); return nullptr;
    case KeyCode_PLAY:
    case KeyCode_PAUSE: return nullptr;
    default:
      if (msg->event >= KeyCode_DISCREET_INPUT_1 && msg->event <= KeyCode_DISCREET_INPUT_5) {
        chooseRow(msg);
        return nullptr;
      }
      return msg;
  }
}

void UI::chooseRow(const Msg* msg) {
  unsigned index;
  if (msg->event == CHOOSE_ITEM) {
    // d2 carries the high 16 bits and d1 the low ones: d2 1 and d1 5 name row 65541. Masking d1
    // stops a negative value from setting the high bits.
    index = (static_cast<unsigned>(msg->d2) << 16) | (static_cast<unsigned>(msg->d1) & 0xFFFF);
  } else {
    const unsigned start = streamSession_.currentContext().startChoice();
    // The direct keys count from startChoice, so KeyCode_DISCREET_INPUT_3 with startChoice 10
    // names row 12. This needs the five key codes to be consecutive.
    index = start + static_cast<unsigned>(msg->event - KeyCode_DISCREET_INPUT_1);
  }
  std::vector<MenuItem> rows = currentChoices();
  // A row past the end is ignored, but on an empty list any choice acts as the back key, so
  // choosing the emptyItem_ line leaves the menu.
  if (index >= rows.size()) {
    if (rows.empty()) postSelf(KeyCode_PREV_CHAN);
    return;
  }
  const MenuItem row = rows[index];
  const int type = row.type();
  switch (type) {
    case MenuItemType_Menu:
    case MenuItemType_Info:
    case MenuItemType_TextEntry: break;
    case MenuItemType_NowPlaying:
      if (streamer_.providerMode() == ProviderMode_AirPlay &&
          row.description() == tr("Now Playing")) {
        streamer_.airPlayPrevent(streamSession_);
        streamer_.airPlayBusy(streamSession_);
        streamer_.airPlayAllow(streamSession_);
      } else if (streamer_.providerMode() == ProviderMode_Pandora) {
        pendingTimeout_ = kPandoraPendingTimeout;
      }
      break;
    case MenuItemType_TextString:
      if (streamer_.isMuted() && row.description().find("Party name:") != std::string::npos) {
        streamer_.sendControl(kControlMuteOff, 0, streamSession_);
      }
      break;
    case kMenuItemTypeEmptyPreset: postSelf(KeyCode_PREV_CHAN); return;
    default: ASSERT_MSG_SHOWN(false, "false", "menuHndlr: illegal type:" << type);
  }
  streamer_.selectItem(static_cast<int>(index), 0, streamSession_);
  STATE_TRANSITION(&pending_);
}

const Msg* UI::navigationPendingHndlr(const Msg* msg) {
  switch (msg->event) {
    case StreamerEvent::GetListStatus:
      STATE_TRANSITION(&menu_);
      // Posted after the transition so that menuHndlr receives the reply and draws the page; this
      // state draws nothing itself.
      post(*msg);
      return nullptr;
    // Dropped until the list arrives: firstRow_ and nextRow_ already describe the new page, and
    // another page key would move them on before its rows are there.
    case KeyCode_PAGE_UP:
    case KeyCode_PAGE_DOWN:
    case KeyCode_TRACK_FORWARD:
    case KeyCode_TRACK_REVERSE:
    case MENU_BUTTON_RELEASE:
    case CHOOSE_ITEM: return nullptr;
    default:
      if (msg->event >= KeyCode_DISCREET_INPUT_1 && msg->event <= KeyCode_DISCREET_INPUT_5)
        return nullptr;
      return msg;
  }
}
