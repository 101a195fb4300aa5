/*
 * Supplies the USB mode, source code and playing check to the shared provider menu.
 */
#include "MXUsbMainMenu.h"

namespace {
const ProviderEntry kEntry = {"MXUsbMainMenu", "USB", ProviderMode_Usb, StreamSource_Usb,
                              &BcModule::isPlayingUsb};
}  // namespace

MXUsbMainMenu::MXUsbMainMenu() : MXProviderMainMenu(kEntry) {}
