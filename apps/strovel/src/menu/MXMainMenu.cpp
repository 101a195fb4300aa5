/*
 * Builds the top menu anew at each opening and maps provider modes to the entry screens it owns.
 * select walks the table's selected modes, asks entryScreen for each one's screen and offersEntry
 * whether it may appear now, then lets the base class open the level. itemIdForMode goes the other
 * way, from a mode back to the row that stands in a session. Rows point at member screens, so this
 * object must outlive the sessions that show them.
 */
#include "MXMainMenu.h"

#include <vector>

#include "BcModule.h"
#include "MenuItem.h"
#include "ProductIdentity.h"
#include "QVPath.h"
#include "StreamSession.h"
#include "Streamer.h"
#include "StreamerTask.h"
#include "dbstrm.h"

namespace {

// The credentials (user name, password) of the two account services.
const char* const kPandoraUserNamePath = "6.3.7.8.1.0";
const char* const kPandoraPasswordPath = "6.3.7.8.1.1";
const char* const kSiriusUserNamePath = "6.3.7.8.0.0";
const char* const kSiriusPasswordPath = "6.3.7.8.0.1";

}  // namespace

MXMainMenu::MXMainMenu(MainMenu& table)
    : MXMenu("Menu"),
      table_(table),
      nowPlaying_("Now Playing"),
      pandoraMain_(QVPath(kPandoraUserNamePath), QVPath(kPandoraPasswordPath)),
      siriusMain_(QVPath(kSiriusUserNamePath), QVPath(kSiriusPasswordPath)) {}

MenuExtension* MXMainMenu::entryScreen(int mode) {
  switch (mode) {
    case ProviderMode_MediaServer: return &mediaServerMenu_;
    case ProviderMode_VTuner: return &vTunerMenu_;
    case ProviderMode_Usb: return &usbMenu_;
    case ProviderMode_TuneIn: return &tuneInMenu_;
    case ProviderMode_Pandora: return &pandoraMain_;
    case ProviderMode_SiriusXM: return &siriusMain_;
    // A mode without a screen is no error: select leaves it out and itemIdForMode answers -1.
    default: return nullptr;
  }
}

bool MXMainMenu::offersEntry(int mode) const {
  // USB only while a device is plugged in.
  if (mode != ProviderMode_Usb) return true;
  const BcModule* module = theBcModule();
  // With no module there is no USB row.
  return module != nullptr && module->usbPresent();
}

bool MXMainMenu::offersSettings() const {
  // The play modes belong to local media, and AirPlay takes them over.
  const BcModule* module = theBcModule();
  // A missing module counts as no AirPlay, so the provider mode alone decides then.
  const bool airPlayStreaming = module != nullptr && module->isAirPlayStreaming();
  return !airPlayStreaming && theStreamer().isLocalMediaMode();
}

void MXMainMenu::select(int reqId, StreamSession& session) {
  log("MXMainMenu::select(", {reqId});
  // Breadcrumbs point at a provider's row by its position: Now Playing,
  // then Party, then the providers in table order.
  resetStart();
  add(&nowPlaying_, 1);
  if (isPartyEnabled()) add(&partyMenu_, 1);
  for (int mode : table_.selectedModes()) {
    MenuExtension* entry = entryScreen(mode);
    // A mode left out leaves no gap. With Party on and the modes USB then Pandora, Pandora is the
    // fourth row with a device plugged in and the third without one.
    if (entry != nullptr && offersEntry(mode)) add(entry, 1);
  }
  if (offersSettings()) add(&settingsMenu_, 1);
  MenuExtension::select(reqId, session);
}

const std::string MXMainMenu::info(StreamSession&) { return std::string(); }

void MXMainMenu::selectItem(int n, int reqId, StreamSession& session) {
  cmx << "MXMainMenu::selectItem(" << n << ", " << reqId << ")" << std::endl;
  MXMenu::selectItem(n, reqId, session);
}

int MXMainMenu::itemIdForMode(int mode, StreamSession& session) {
  const MenuExtension* entry = entryScreen(mode);
  if (entry == nullptr) return -1;
  std::vector<MenuItem> rows;
  session.currentContext().getChoiceList(rows);
  session.topContext().getChoiceList(rows);
  for (const MenuItem& row : rows) {
    // Rows are matched by the identity of their screen, not by title, and a row without a screen
    // is passed over before mx() is asked.
    if (!row.hasNoScreen() && row.mx() == entry) return static_cast<int>(row.id());
  }
  return -1;
}
