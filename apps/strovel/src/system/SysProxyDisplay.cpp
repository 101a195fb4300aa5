// The system machine's drawings, apart from the machine so that the display
// sender's vocabulary stays out of the machine's own unit.
#include <memory>
#include <vector>

#include "KeypadDisplay.h"
#include "StrovelSysProxy.h"

namespace {

constexpr int kDisplayController = 125;
constexpr int kDisplayZone = 0;
constexpr int kDisplayKeypad = 121;
constexpr int kCapabilityAttribute = 28;
// The engine port value that sends on both Quil streams.
constexpr int kBothStreams = 254;

}  // namespace

std::shared_ptr<QuilDisplay> SYSPROXY_MakeDisplay(int srcNumber) {
  return std::make_shared<QuilDisplay>(kDisplayController, kDisplayZone, kDisplayKeypad, srcNumber,
                                       kBothStreams);
}

void SYSPROXY_SendEchoReply(QuilDisplay& display, int id, int port) {
  broadcastDisplayEvent(&display, id, port);
}

void SYSPROXY_SendCapabilities(QuilDisplay& display, int srcNumber) {
  const int screen = 0, field = 0, line = -1, wordValue = 0;
  const std::vector<int> attributes = {kCapabilityAttribute};
  sendMultiFieldDisplay(display, "L", srcNumber, screen, field, line, attributes, wordValue);
}
