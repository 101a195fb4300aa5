/*
 * Supplies TuneIn's constant entry, kept static because the base class holds only a reference to
 * it.
 */
#include "MXTuneInMainMenu.h"

namespace {
const ProviderEntry kEntry = {"MXTuneInMainMenu", "TuneIn", ProviderMode_TuneIn,
                              StreamSource_TuneIn, &BcModule::isPlayingTuneIn};
}  // namespace

MXTuneInMainMenu::MXTuneInMainMenu() : MXProviderMainMenu(kEntry) {}
