// The top-menu entry of USB storage: the module's own list of the source, or
// a service restore when one is stored.
#pragma once

#include "MXProviderMainMenu.h"

class MXUsbMainMenu : public MXProviderMainMenu {
 public:
  MXUsbMainMenu();
};
