// The top-menu entry of Party: always the module's Party list, never a
// restore, and no provider mode of its own.
#pragma once

#include "MXProviderMainMenu.h"

class MXPartyMainMenu : public MXProviderMainMenu {
 public:
  MXPartyMainMenu();
};
