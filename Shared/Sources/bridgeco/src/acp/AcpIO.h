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
  // The bridge closed the link; told once per client.
  virtual void acpLinkClosed() = 0;
};

class AcpIO : public CSocketClient {
 public:
  static constexpr int kPort = 9690;
  // The longest register-230 block a request frame carries.
  static constexpr int kMaxRelayData = 1028;

  // Connects to the bridge over TCP; the form a BcBridgeLink opens with.
  static int open(const std::string& host, int port, bool reportFailure);
  // Connects to the bridge (blocking); a failed connection is fatal.
  AcpIO(IAcpOwner* owner, const std::string& host, int port);
  // Carries a connection opened already (open); it owns the descriptor.
  AcpIO(IAcpOwner* owner, int connectedFd);

  // Writes one frame; 0 when it went out whole, -1 when the write failed.
  int send(const uint8_t* frame, int length);
  // Sends F1 00 05 00 05.
  int requestDeviceId();
  // Relays the data of a register-230 packet from the module; -1 when the
  // block is too long for a frame or the write failed.
  int sendCmd(const BcCmd& cmd);
  // Logs a register-229 packet.
  void printSession(const BcCmd& cmd);

  // Reads what the bridge sent and frames it. When the bridge has closed
  // the link, reports it once, leaves the select loop and tells the owner.
  // Always 1: the closed client stays until a new one replaces it.
  int HandleInput(CSocketManager& manager) override;

  // Takes one byte from the bridge.
  void assembleByte(uint8_t byte);

 private:
  void processMessage(const uint8_t* frame, int length);

  IAcpOwner* owner_;
  AcpReplyFramer framer_;
};
