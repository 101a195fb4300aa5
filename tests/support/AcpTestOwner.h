// An owner of the relay client that records what the client hands it.
#pragma once

#include <cstdint>
#include <vector>

#include "AcpIO.h"
#include "BcCmd.h"

class AcpTestOwner : public IAcpOwner {
 public:
  using Bytes = std::vector<uint8_t>;

  // Keeps the reply code and the four id bytes.
  void acpDeviceIdResponse(const uint8_t* payload) override {
    deviceIdReplies.emplace_back(payload, payload + 5);
  }
  int sendCmd(const BcCmd& cmd) override {
    toModule.push_back(cmd);
    return 0;
  }
  void acpLinkClosed() override { ++closed; }

  // The id of a reply, least significant byte first.
  static uint32_t deviceId(const Bytes& reply) {
    return reply[1] | reply[2] << 8 | reply[3] << 16 | static_cast<uint32_t>(reply[4]) << 24;
  }

  std::vector<Bytes> deviceIdReplies;
  std::vector<BcCmd> toModule;
  int closed = 0;
};
