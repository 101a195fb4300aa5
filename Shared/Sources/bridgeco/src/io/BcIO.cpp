/*
 * Joins the packet format to the socket operations of the installed hooks. The send helpers each
 * build a BcCmd and end in send, which stuffs it into the reused sendBuf_ and writes it whole;
 * HandleInput hands raw bytes to receiver_, which calls the owner with finished packets. up_
 * starts true and falls once, when a read yields nothing, after which send refuses everything, so
 * recovery needs a new object.
 */
#include "BcIO.h"

#include "BcLinkHooks.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "SocketManager.h"
#include "dbstrm.h"

int BcIO::open(const std::string& host, int port, bool reportFailure) {
  return BCIO_LinkHooks().open(host, port, reportFailure);
}

BcIO::BcIO(BcCommandSink* owner, const std::string& host, int port)
    : CSocketClient("bcio"), owner_(owner), receiver_(owner) {
  cbcio << "init socket to " << host << ":" << port << std::endl;
  host_ = host;
  sockfd = open(host, port, true);
  if (sockfd == BcLinkHooks::kNoLink)
    DIE_ERROR("BcIO::BcIO(): Unable to connect to SPI socket on " << host << ":" << port);
}

BcIO::BcIO(BcCommandSink* owner, int connectedFd)
    : CSocketClient("bcio"), owner_(owner), receiver_(owner) {
  sockfd = connectedFd;
}

BcIO::~BcIO() = default;

int BcIO::HandleInput(CSocketManager& manager) {
  uint8_t bytes[kReadSize];
  int count = BCIO_LinkHooks().receive(*this, bytes, sizeof bytes);
  if (count > 0) {
    receiver_.receive(bytes, static_cast<size_t>(count));
    return 1;
  }
  // A readable socket that gives nothing: the peer has gone. Stop watching
  // so the loop does not spin on it; the owner decides what comes next.
  cbcio << "BcIO::HandleInput() module link closed by peer" << std::endl;
  // Cleared before the owner is told, so a send made from within linkClosed is already refused.
  up_ = false;
  manager.StopReading(this);
  owner_->linkClosed();
  return 1;
}

// File and line in the report are those of this function for each caller; only the expression and
// message tell the failures apart.
void BcIO::reportSendFailure(const char* expression, const std::string& message) {
  BcReportViolation(expression, __FILE__, __LINE__, message);
}

int BcIO::send(const BcCmd& cmd) {
  size_t length = cmdToBuffer(cmd, sendBuf_);
  cbctx << "BcIO  --> " << cmd << std::endl;
  // Checked after stuffing because that can nearly double a packet; the limit applies to the bytes
  // really written.
  if (length > BC_SEND_BUFFER_SIZE) {
    reportSendFailure("length <= BC_SEND_BUFFER_SIZE", "BcIO::send() packet of " + std::to_string(length) +
                                                           " bytes exceeds the send buffer");
    return kSendFailed;
  }
  if (!up_) {
    cbcio << "BcIO::send() link closed, packet not sent" << std::endl;
    return kSendFailed;
  }
  // A failed write leaves up_ true; only HandleInput marks the link as closed.
  if (!BCIO_LinkHooks().send(*this, sendBuf_.data(), length)) {
    reportSendFailure("0", "BcIO::send() Write() failed.");
    return kSendFailed;
  }
  return static_cast<int>(length);
}

int BcIO::sendLongWrite(uint8_t reg, const std::string& text) {
  return send(BcCmd(BC_CMD_LONG_WRITE, reg, text.data(), static_cast<int>(text.size())));
}

int BcIO::sendLongWriteBytes(uint8_t reg, const uint8_t* bytes, int count) {
  return send(BcCmd(BC_CMD_LONG_WRITE, reg, bytes, count));
}

int BcIO::sendLongRead(uint8_t reg, const uint8_t* bytes, int count) {
  return send(BcCmd(BC_CMD_LONG_READ, reg, bytes, count));
}

int BcIO::sendShortWrite(uint8_t reg, uint8_t b0, uint8_t b1) {
  return send(BcCmd(BC_CMD_SHORT_WRITE, reg, b0, b1));
}

int BcIO::sendDrcCmd(uint8_t key, uint8_t argument) { return sendShortWrite(BC_REG_DRC_CMD, key, argument); }

int BcIO::sendShortRead(uint8_t reg, uint8_t b0, uint8_t b1) {
  return send(BcCmd(BC_CMD_SHORT_READ, reg, b0, b1));
}
