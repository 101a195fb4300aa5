// strovel's TCP client of the authentication bridge. It relays the streaming
// module's coprocessor traffic (register 230) to the bridge as request
// frames (0xF1, 0x00, the total length, least significant byte first, the
// payload), asks the bridge for the coprocessor's device id, and sorts the
// bridge's reply frames: a device-id reply goes to the owner's hook, every
// other reply back to the module as a long write of register 230.
#pragma once

#include <cstdint>
#include <string>

#include "AcpReplyFramer.h"
#include "BcCmd.h"
#include "SocketClient.h"
#include "dbstrm.h"

// The relay client's log, "cacp".
extern DebugStream cacp;

// What the module proxy offers the relay client.
class IAcpOwner {
 public:
  virtual ~IAcpOwner() = default;
  // A device-id reply: payload byte 0 is the reply code, bytes 1 to 4 the
  // device id, least significant first.
  virtual void acpDeviceIdResponse(const uint8_t* payload) = 0;
  // A coprocessor reply for the module; 0 when it was sent.
  virtual int sendCmd(const BcCmd& cmd) = 0;
  // The bridge closed the link; the client is deleted right after this call.
  virtual void acpLinkClosed() = 0;
};

class AcpIO : public CSocketClient {
 public:
  static constexpr int kPort = 9690;
  // The longest register-230 block a request frame carries.
  static constexpr int kMaxRelayData = 1028;

  // Connects to the bridge (blocking); a failed connection is fatal.
  AcpIO(IAcpOwner* owner, const std::string& host, int port);
  // A new client of a bridge that closed the last one: null, without a
  // report, when it cannot connect (yet).
  static AcpIO* reconnect(IAcpOwner* owner, const std::string& host, int port);

  // Writes one frame; 0 when it went out whole, -1 when the write failed.
  int send(const uint8_t* frame, int length);
  // Sends F1 00 05 00 05.
  int requestDeviceId();
  // Relays the data of a register-230 packet from the module; -1 when the
  // block is too long for a frame or the write failed.
  int sendCmd(const BcCmd& cmd);
  // Logs a register-229 packet.
  void printSession(const BcCmd& cmd);

  // Reads what the bridge sent and frames it; 0 when the bridge closed the
  // link (the socket manager then deletes this client).
  int HandleInput(CSocketManager& manager) override;

  // Takes one byte from the bridge.
  void assembleByte(uint8_t byte);

 private:
  // Only names the client and keeps the owner; nothing is connected yet.
  explicit AcpIO(IAcpOwner* owner);
  void processMessage(const uint8_t* frame, int length);

  IAcpOwner* owner_;
  AcpReplyFramer framer_;
};
