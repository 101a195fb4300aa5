// One choice of the Repeat menu; its labels map to the repeat controls.
#pragma once

#include <string>

#include "MXPlayModeCtl.h"

class MXPlayModeRepeat : public MXPlayModeCtl {
 public:
  explicit MXPlayModeRepeat(const std::string& name);
};
