/*
 * Fills the label map, whose keys must match the row names MXPlayModeRepeatMenu uses.
 */
#include "MXPlayModeRepeat.h"

#include "StreamerUtil.h"

MXPlayModeRepeat::MXPlayModeRepeat(const std::string& name) : MXPlayModeCtl(name) {
  ctlMap_ = {{"Off", StreamerControl_RepeatOff},
             {"Single", StreamerControl_RepeatSingle},
             {"All", StreamerControl_RepeatAll}};
}
