/*
 * Fills the label map, whose keys must match the rows of MXPlayModeShuffleMenu.
 */
#include "MXPlayModeShuffle.h"

#include "StreamerUtil.h"

MXPlayModeShuffle::MXPlayModeShuffle(const std::string& name) : MXPlayModeCtl(name) {
  ctlMap_ = {{"On", StreamerControl_ShuffleOn}, {"Off", StreamerControl_ShuffleOff}};
}
