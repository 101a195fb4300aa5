/*
 * Carries coprocessor traffic both ways over one socket. Outgoing data gets a four-byte header and
 * leaves in one Write; incoming bytes pass singly from HandleInput through assembleByte into the
 * framer, and each completed frame goes to processMessage, which picks the owner callback. The
 * framer keeps a half-received frame between calls, so a reply may be split across reads at any
 * byte. A closed link is not reopened here: the owner is told.
 */
#include "AcpIO.h"

#include <algorithm>
#include <vector>

#include "BcLinkHooks.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "SocketManager.h"

DebugStream cacp(&nullOstream(), "cacp");

namespace {
constexpr uint8_t kRequestStart = 0xF1;
constexpr uint8_t kRequestSecond = 0x00;
constexpr uint8_t kGetDeviceId = 0x05;
constexpr uint8_t kDeviceIdReply = 0x06;
constexpr int kDeviceIdLength = 4;
constexpr int kHeaderLength = AcpReplyFramer::kHeaderLength;
// Read in pieces of this size; the framer takes them byte by byte.
constexpr int kReadChunk = 1024;

// The count covers the header too, low byte first. A frame with 1028 data bytes counts 1032, or
// 0x0408, and is stored as 08 04.
void putLength(uint8_t* frame, int length) {
  frame[2] = static_cast<uint8_t>(length);
  frame[3] = static_cast<uint8_t>(length >> 8);
}
}  // namespace

int AcpIO::open(const std::string& host, int port, bool reportFailure) {
  return BCIO_ConnectTcp("Client", host, port, reportFailure);
}

AcpIO::AcpIO(IAcpOwner* owner, int connectedFd) : CSocketClient("Client"), owner_(owner) {
  ASSERT_VALID_PTR(owner);
  sockfd = connectedFd;
}

// open is static, so it can run before the object exists. A failed connection is stored as kNoLink
// by the other constructor and caught by the check below.
AcpIO::AcpIO(IAcpOwner* owner, const std::string& host, int port)
    : AcpIO(owner, open(host, port, true)) {
  bool status = sockfd != BcLinkHooks::kNoLink;
  ASSERT_MSG((true==status), "AcIO::AcpIO: Unable to connect to ACP process socket on "
                                   << host << ":" << port);
}

int AcpIO::send(const uint8_t* frame, int length) {
  cacp << "AcpIO  --> " << std::endl;
  if (Write(reinterpret_cast<const char*>(frame), length) != 0) {
    cacp << "!!! Error !!! in  AcpIO :: send  Write() failed." << std::endl;
    return -1;
  }
  return 0;
}

int AcpIO::requestDeviceId() {
  const uint8_t request[] = {kRequestStart, kRequestSecond, kHeaderLength + 1, 0x00, kGetDeviceId};
  return send(request, sizeof request);
}

int AcpIO::sendCmd(const BcCmd& cmd) {
  int dataLength = cmd.getLength();
  if (dataLength > kMaxRelayData) {
    cacp << "!!! Error !!! in  AcpIO :: sendCmd  " << dataLength << " bytes of register 230 data, "
         << "more than " << kMaxRelayData << ", dropped." << std::endl;
    return -1;
  }
  std::vector<uint8_t> frame(kHeaderLength + dataLength);
  frame[0] = kRequestStart;
  frame[1] = kRequestSecond;
  putLength(frame.data(), static_cast<int>(frame.size()));
  std::copy(cmd.getData(), cmd.getData() + dataLength, frame.begin() + kHeaderLength);
  return send(frame.data(), static_cast<int>(frame.size()));
}

void AcpIO::printSession(const BcCmd& cmd) {
  cacp << "ACP Session: " << BcReg::valueText(cmd.getReg(), cmd.getData(), cmd.getLength())
       << std::endl;
}

int AcpIO::HandleInput(CSocketManager& manager) {
  int available = BytesAvailable();
  uint8_t chunk[kReadChunk];
  // With nothing waiting, Read is not called, and the zero takes the same path as a failed read:
  // the link counts as closed.
  int received = available > 0 ? Read(chunk, std::min(available, kReadChunk)) : 0;
  if (received < 1) {
    cacp << "AcpRawSocket::HandleInput() - Socket was closed" << std::endl;
    // Not watched any more, so the loop does not spin on it.
    manager.StopReading(this);
    owner_->acpLinkClosed();
    return 1;
  }
  cacp << "AcpIO::HandleInput(size=" << available << ")" << std::endl;
  // What is left of the count is read on the next pass of the select loop.
  for (int i = 0; i < received; ++i) assembleByte(chunk[i]);
  return 1;
}

void AcpIO::assembleByte(uint8_t byte) {
  AcpReplyFramer::Step step = framer_.take(byte);
  if (step == AcpReplyFramer::kDropped) {
    cacp << "AcpIO: dropping byte 0x" << std::hex << int(byte) << std::dec
         << " outside a reply" << std::endl;
    return;
  }
  // By now the framer has framed the held bytes again, so received() no longer describes the
  // refused header; return before it is used below.
  if (step == AcpReplyFramer::kRefused) {
    cacp << "AcpIO: refusing a reply of length " << framer_.refusedLength() << std::endl;
    return;
  }
  cacp << "Msg: " << std::hex << int(byte) << " Count: " << framer_.received() << std::dec
       << std::endl;
  if (framer_.received() == kHeaderLength)
    cacp << "Message size: " << framer_.length() << std::endl;
  if (step == AcpReplyFramer::kComplete) {
    cacp << "Process message" << std::endl;
    // frame() points into the framer's own buffer, which the next byte starts to overwrite, so the
    // pointer is good only during this call.
    processMessage(framer_.frame(), framer_.length());
  }
}

void AcpIO::processMessage(const uint8_t* frame, int length) {
  const uint8_t* payload = frame + kHeaderLength;
  int payloadLength = length - kHeaderLength;
  // A frame that is only a header has payloadLength 0. The length test keeps payload[0] from being
  // read, and the frame goes on to the module as an empty long write.
  if (payloadLength > 0 && payload[0] == kDeviceIdReply) {
    if (payloadLength < 1 + kDeviceIdLength) {
      cacp << "AcpIO: device-id reply of " << payloadLength << " bytes, too short, dropped"
           << std::endl;
      return;
    }
    owner_->acpDeviceIdResponse(payload);
    return;
  }
  owner_->sendCmd(BcCmd(BC_CMD_LONG_WRITE, BC_REG_ACP_ACCESS, payload, payloadLength));
}
