// How long strovel waits before it tries a lost bridge link again: half a
// second at first, then twice as long after each try the bridge does not
// take, up to ten seconds. A bridge that is restarting is back within a
// second or two and one that is gone is not hammered; a try that connects
// starts again from the first pause, so a link that local connections push
// out is back within half a second each time.
#pragma once

#include <algorithm>
#include <cstdint>

class BcLinkRetry {
 public:
  // In ticks of the 10 ms software timers.
  static constexpr uint16_t kFirstPause = 50;
  static constexpr uint16_t kLongestPause = 1000;

  // The pause before the next try; the one after it is twice as long.
  uint16_t nextPause() {
    const uint16_t pause = pause_;
    pause_ = static_cast<uint16_t>(std::min<unsigned>(2u * pause_, kLongestPause));
    return pause;
  }
  // The link is back: the next loss starts again from the first pause.
  void reset() { pause_ = kFirstPause; }

 private:
  uint16_t pause_ = kFirstPause;
};
