// One choice of the Shuffle menu; its labels map to the shuffle controls.
#pragma once

#include <string>

#include "MXPlayModeCtl.h"

class MXPlayModeShuffle : public MXPlayModeCtl {
 public:
  explicit MXPlayModeShuffle(const std::string& name);
};
