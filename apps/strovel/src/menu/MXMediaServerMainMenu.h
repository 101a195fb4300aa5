// The top-menu entry of the media server: the module's own list of the source, or
// a service restore when one is stored.
#pragma once

#include "MXProviderMainMenu.h"

class MXMediaServerMainMenu : public MXProviderMainMenu {
 public:
  MXMediaServerMainMenu();
};
