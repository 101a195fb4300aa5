/*
 * Runs the select loop until a test's condition holds, and counts link traffic by wrapping the
 * link operations in force.
 */
#include "ModuleStandIn.h"

#include <chrono>

#include "SocketManager.h"

bool serveUntil(CSocketManager& manager, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the deadline, so one that already holds succeeds without
  // waiting.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    manager.Wait(50);
    manager.Dispatch();
  }
  return true;
}

LinkTraffic::LinkTraffic() {
  const BcLinkHooks link = BCIO_LinkHooks();
  BcLinkHooks counting;
  counting.open = link.open;
  counting.send = [this, link](CSocket& socket, const uint8_t* bytes, size_t count) {
    const bool sent = link.send(socket, bytes, count);
    // Refused sends do not count, nor do receive results of zero or below.
    if (sent) sent_ += count;
    return sent;
  };
  counting.receive = [this, link](CSocket& socket, uint8_t* bytes, size_t size) {
    const int count = link.receive(socket, bytes, size);
    if (count > 0) received_ += static_cast<size_t>(count);
    return count;
  };
  before_ = BCIO_InstallLinkHooks(counting);
}

// Puts back the operations found at construction, so nested counters must end in reverse order.
LinkTraffic::~LinkTraffic() { BCIO_InstallLinkHooks(before_); }
