// The menu lock: one keypad at a time browses the source. Another keypad
// that tries is shown "In Use" and may take the lock over, which sends the
// former owner back to its play screen.
#include "Locale.h"
#include "StateMachineMgr.h"
#include "StreamerEvent.h"
#include "StrovelOptions.h"
#include "UI.h"
#include "dbstrm.h"

namespace {

// Keeps a single menu lock for the whole program in menuLockOwner. The free functions take packed
// addresses and decide ownership; the UI methods call them for their own keypad and add lockHeld_
// and MenuLockTimer, which posts MenuLockExpired once the current period passes without a restart.
// A takeover posts KeyCode_OPEN to the former owner. With the lock disabled, taking and releasing
// do nothing and no keypad counts as locked out.
constexpr uint8_t kFreeKeypad = 0xFF;
QuilAddress menuLockOwner = {0, 0, kFreeKeypad};

// Undoes packAddress: controller in byte 0, zone in byte 1, keypad in byte 2. Controller 1, zone
// 2, keypad 3 travel as 0x030201.
QuilAddress unpack(int address) {
  return {static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>((address >> 8) & 0xFF),
          static_cast<uint8_t>((address >> 16) & 0xFF)};
}

bool isFree() { return menuLockOwner.keypad == kFreeKeypad; }

}  // namespace

int packAddress(const QuilAddress& address) {
  return address.controller | address.zone << 8 | address.keypad << 16;
}

void takeMenuLock(int address) {
  if (!isMenuLockEnabled()) return;
  const QuilAddress caller = unpack(address);
  DEBUG_TO(cui) << "************** takeMenuLock currently: " << QUILADDR_Text(menuLockOwner)
                << std::endl;
  DEBUG_TO(cui) << "**************     asked by: " << QUILADDR_Text(caller) << std::endl;
  if (menuLockOwner == caller) {
    DEBUG_TO(cui) << "************** ignored" << std::endl;
    return;
  }
  if (!isFree()) {
    DEBUG_TO(cui) << "************** taken from : " << QUILADDR_Text(menuLockOwner) << std::endl;
    StateMachine* owner = theStateMachineMgr().get(menuLockOwner.controller, menuLockOwner.zone,
                                                   menuLockOwner.keypad);
    // The former owner is only sent a message here; its own lockHeld_ stays set until it runs
    // UI::releaseMenuLock.
    if (owner->status() == 0) owner->post(Msg(KeyCode_OPEN, 0, 0));
  }
  menuLockOwner = caller;
  DEBUG_TO(cui) << "************** takeMenuLock is now: " << QUILADDR_Text(menuLockOwner)
                << std::endl;
}

void releaseMenuLock(int address) {
  if (!isMenuLockEnabled()) return;
  const QuilAddress caller = unpack(address);
  DEBUG_TO(cui) << "************** releaseMenuLock currently: " << QUILADDR_Text(menuLockOwner)
                << std::endl;
  DEBUG_TO(cui) << "**************     asked by: " << QUILADDR_Text(caller) << std::endl;
  // Only the owner can free the lock. A keypad that lost it still calls this when it enters the
  // play screen, and without the test it would free the new owner's lock. Clearing the keypad
  // alone is enough, as isFree looks at nothing else.
  if (menuLockOwner == caller) {
    menuLockOwner.keypad = kFreeKeypad;
    DEBUG_TO(cui) << "************** releaseMenuLock is now: " << QUILADDR_Text(menuLockOwner)
                  << std::endl;
  } else {
    DEBUG_TO(cui) << "************** ignored" << std::endl;
  }
}

bool isMenuLocked(int address) {
  if (!isMenuLockEnabled()) return false;
  const QuilAddress caller = unpack(address);
  const bool locked = menuLockOwner != caller && !isFree();
  DEBUG_TO(cui) << "************** isMenuLocked currently: " << QUILADDR_Text(menuLockOwner)
                << std::endl;
  DEBUG_TO(cui) << "**************     asked by? " << QUILADDR_Text(caller) << " returns "
                << (locked ? "true" : "false") << std::endl;
  return locked;
}

void UI::takeMenuLock() {
  if (!isMenuLockEnabled()) return;
  ::takeMenuLock(packAddress(address_));
  // Set before the timer, because restartMenuLockTimer arms it only while lockHeld_ is true. The
  // 3000 is a starting period; info and text entry screens set longer ones.
  lockHeld_ = true;
  setMenuLockTimer(3000);
}

void UI::setMenuLockTimer(int count) {
  if (!isMenuLockEnabled()) return;
  // Kept so that a later restartMenuLockTimer runs for the same period.
  menuLockPeriod_ = count;
  restartMenuLockTimer();
}

void UI::restartMenuLockTimer() {
  if (!isMenuLockEnabled()) return;
  MenuLockTimer.stop();
  if (lockHeld_)
    MenuLockTimer.post(this, Msg(StreamerEvent::MenuLockExpired, 0, 0),
                       static_cast<unsigned>(menuLockPeriod_));
}

void UI::releaseMenuLock() {
  if (!isMenuLockEnabled()) return;
  MenuLockTimer.stop();
  ::releaseMenuLock(packAddress(address_));
  // Cleared even when the lock already belongs to another keypad, so that this UI stops arming its
  // timer.
  lockHeld_ = false;
}

bool UI::lockedElsewhere() { return isMenuLocked(packAddress(address_)); }

// The "In Use" screen of mintLocked and npLocked; npLocked also shows the
// two soft buttons.
void UI::showInUse(bool withButtons) {
  static const char* const kInUse = "In Use";
  static const char* const kInUseText =
      "Someone else is using this source.\nPress OK to override.\nPress Back to cancel";
  firstRow_ = 0;
  display_.event(INIT_DISPLAY, Screen_Info, 0, false);
  // The keypad's own UI translates the locked menu's texts; the play
  // screen's lock shows them as they are.
  show(withButtons ? kInUse : tr(kInUse), Screen_Info, 15);
  wrapInfo(withButtons ? kInUseText : tr(kInUseText));
  if (withButtons) {
    show(tr("OK"), Screen_Info, 29);
    show(tr("Back"), Screen_Info, 27);
  }
  sendInfoScreen(firstRow_);
}

const Msg* UI::mintLockedHndlr(const Msg* msg) {
  switch (msg->event) {
    case Msg::START: showInUse(false); return nullptr;
    case KeyCode_SELECT:
      takeMenuLock();
      STATE_TRANSITION(&mint_);
      // Posted after the lock is taken and mint_ entered, so the saved message is carried out
      // without the key being pressed again.
      post(savedMsg_);
      return nullptr;
    case KeyCode_PREV_CHAN:
    case KeyCode_CHAN_DOWN: STATE_TRANSITION(&mint_); return nullptr;
    case KeyCode_OPEN:
    case MENU_BUTTON_RELEASE: return nullptr;
    default: return msg;
  }
}
