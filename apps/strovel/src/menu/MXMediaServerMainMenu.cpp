/*
 * Fills in the media server's ProviderEntry and hands it to MXProviderMainMenu, whose code does
 * the rest.
 */
#include "MXMediaServerMainMenu.h"

namespace {
const ProviderEntry kEntry = {"MXMediaServerMainMenu", "Media Server", ProviderMode_MediaServer,
                              StreamSource_MediaServer, &BcModule::isPlayingDlna};
}  // namespace

MXMediaServerMainMenu::MXMediaServerMainMenu() : MXProviderMainMenu(kEntry) {}
