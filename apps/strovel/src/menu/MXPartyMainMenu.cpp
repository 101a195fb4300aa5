/*
 * Feeds the shared provider row a constant entry that describes Party.
 */
#include "MXPartyMainMenu.h"

namespace {
const ProviderEntry kEntry = {"MXPartyMainMenu", "Party", ProviderMode_None, StreamSource_Party,
                              nullptr};
}  // namespace

MXPartyMainMenu::MXPartyMainMenu() : MXProviderMainMenu(kEntry) {}
