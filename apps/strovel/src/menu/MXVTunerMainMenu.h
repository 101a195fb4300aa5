// The top-menu entry of vTuner internet radio: the module's own list of the
// source, or a service restore when one is stored.
#pragma once

#include "MXProviderMainMenu.h"

class MXVTunerMainMenu : public MXProviderMainMenu {
 public:
  MXVTunerMainMenu();
};
