/*
 * Picks the opposite end of a relay for a received frame, or none when the frame is to stay. The
 * arrival port is matched first, so the header is read only for frames from one of the two ends.
 */
#include "QuilRelay.h"

#include "QuilAddress.h"
#include "QuilFrame.h"

namespace {
bool stays(QuilRelayKeeps keeps, const QuilAddress& target, uint8_t type) {
  if (keeps == QUILRELAY_KEEPS_ACCEPTED) return QUILADDR_Accepts(&target, type) != 0;
  QuilAddress own;
  QUILADDR_GetOwnAddress(&own);
  return target == own;
}
}  // namespace

uint8_t QUILRELAY_Destination(const QuilRelay& relay, uint8_t from, const uint8_t* header) {
  uint8_t to;
  if (from == relay.ends[0]) {
    to = relay.ends[1];
  } else if (from == relay.ends[1]) {
    to = relay.ends[0];
  } else {
    return QUILRELAY_NONE;
  }
  const QuilAddress target = {header[QUIL_FRAME_TARGET], header[QUIL_FRAME_TARGET + 1],
                              header[QUIL_FRAME_TARGET + 2]};
  return stays(relay.keeps, target, header[QUIL_FRAME_TYPE]) ? QUILRELAY_NONE : to;
}
