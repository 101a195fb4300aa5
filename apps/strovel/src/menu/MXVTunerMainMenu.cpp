/*
 * Pairs vTuner's provider mode with the internet radio source code for the shared provider menu.
 */
#include "MXVTunerMainMenu.h"

namespace {
const ProviderEntry kEntry = {"MXVTunerMainMenu", "vTuner", ProviderMode_VTuner,
                              StreamSource_InternetRadio, &BcModule::isPlayingVTuner};
}  // namespace

MXVTunerMainMenu::MXVTunerMainMenu() : MXProviderMainMenu(kEntry) {}
