#include "BcIO.h"

#include "BcReg.h"
#include "FatalReport.h"
#include "SocketManager.h"
#include "StartupFailure.h"
#include "dbstrm.h"

BcIO::BcIO(BcCommandSink* owner, const std::string& host, int port)
    : CSocketClient("bcio"), owner_(owner), receiver_(owner) {
  cbcio << "init socket to " << host << ":" << port << std::endl;
  if (!init(host, port, false, false)) {
    reportStartupFailure(connectFailure());
    DIE_ERROR("BcIO::BcIO(): Unable to connect to SPI socket on " << host << ":" << port);
  }
}

BcIO::~BcIO() = default;

int BcIO::HandleInput(CSocketManager& manager) {
  uint8_t bytes[kReadSize];
  int count = Read(bytes, sizeof bytes);
  if (count > 0) {
    receiver_.receive(bytes, static_cast<size_t>(count));
    return 1;
  }
  // A readable socket that gives nothing: the peer has gone. There is no
  // reconnection; stop watching so the loop does not spin on it.
  cbcio << "BcIO::HandleInput() module link closed by peer" << std::endl;
  up_ = false;
  manager.StopReading(this);
  return 1;
}

void BcIO::reportSendFailure(const char* expression, const std::string& message) {
  BcReportViolation(expression, __FILE__, __LINE__, message);
}

int BcIO::send(const BcCmd& cmd) {
  size_t length = cmdToBuffer(cmd, sendBuf_);
  cbctx << "BcIO  --> " << cmd << std::endl;
  if (length > BC_SEND_BUFFER_SIZE) {
    reportSendFailure("length <= BC_SEND_BUFFER_SIZE", "BcIO::send() packet of " + std::to_string(length) +
                                                           " bytes exceeds the send buffer");
    return kSendFailed;
  }
  if (!up_) {
    cbcio << "BcIO::send() link closed, packet not sent" << std::endl;
    return kSendFailed;
  }
  if (Write(reinterpret_cast<const char*>(sendBuf_.data()), static_cast<int>(length)) != 0) {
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
