// The top-menu entry of TuneIn: the module's own list of the source, or
// a service restore when one is stored.
#pragma once

#include "MXProviderMainMenu.h"

class MXTuneInMainMenu : public MXProviderMainMenu {
 public:
  MXTuneInMainMenu();
};
