// strovel's link to the module bridge daemon (TCP, unless a test installs
// other operations: BcLinkHooks.h), which passes the bytes to
// and from the streaming module unchanged. Packets go out stuffed, each in
// one write and closed by the end mark; what comes in goes through the
// receiver to the owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BcCmd.h"
#include "BcReceiver.h"
#include "SocketClient.h"

class CSocketManager;

// A sent packet, stuffed and with its end mark, must fit this.
constexpr size_t BC_SEND_BUFFER_SIZE = 81932;

class BcIO : public CSocketClient {
 public:
  // What the send operations return when nothing was sent.
  static constexpr int kSendFailed = 0;
  // Bytes taken per readable event.
  static constexpr int kReadSize = 1024;

  // Opens the link through the installed operations (BcLinkHooks.h); the
  // form a BcBridgeLink opens with.
  static int open(const std::string& host, int port, bool reportFailure);
  // Connects at once; failing to connect stops the program. The owner then
  // adds the link to the socket manager.
  BcIO(BcCommandSink* owner, const std::string& host, int port);
  // Carries a link opened already (open); it owns the descriptor.
  BcIO(BcCommandSink* owner, int connectedFd);
  ~BcIO() override;

  // Reads once and passes the bytes on; when the peer has closed the link,
  // reports it once, leaves the select loop and tells the owner, which may
  // open a new link. Always 1: the closed link stays until a new one
  // replaces it.
  int HandleInput(CSocketManager& manager) override;
  // False once the peer has closed the link.
  bool isUp() const { return up_; }

  // Each returns the bytes written, end mark included, or kSendFailed.
  int send(const BcCmd& cmd);
  int sendLongWrite(uint8_t reg, const std::string& text);
  int sendLongWriteBytes(uint8_t reg, const uint8_t* bytes, int count);
  // A long read carries no data on the link.
  int sendLongRead(uint8_t reg, const uint8_t* bytes, int count);
  int sendShortWrite(uint8_t reg, uint8_t b0, uint8_t b1);
  // One key of register 72 "DRC Cmd".
  int sendDrcCmd(uint8_t key, uint8_t argument);
  // The two data bytes go out as zeros.
  int sendShortRead(uint8_t reg, uint8_t b0, uint8_t b1);

  // The byte format (BcCodec.cpp).
  // Writes one byte stuffed; returns 1 or 2.
  static size_t stuffByte(uint8_t byte, uint8_t* out);
  // Stuffs count bytes; out needs room for 2 * count. Returns the bytes written.
  static size_t stuff(const uint8_t* in, uint8_t* out, size_t count);
  // Replaces out by the stuffed packet with its end mark; returns its size.
  // A type above 4 is a programming error.
  static size_t cmdToBuffer(const BcCmd& cmd, std::vector<uint8_t>& out);
  // Removes the stuffing in place. False, after the report on standard error,
  // when an escape byte is not followed by 0x01 or 0x27 (or by nothing), and
  // for more than BC_CMD_MAX_DATA_LEN bytes.
  static bool filterIn(std::vector<uint8_t>& bytes);
  // Parses one unstuffed packet into cmd; true when it has the right shape
  // and passes validate.
  static bool bufferToCmd(BcCmd& cmd, const std::vector<uint8_t>& bytes);
  // A packet the module may send: a register of the table that the module
  // sends, with a type of the register's kind.
  static bool validate(const BcCmd& cmd);
  // The bytes as raw characters, or each as two lower-case hex digits and a
  // blank.
  static std::string dumpBytes(const std::vector<uint8_t>& bytes, bool asText);

 private:
  void reportSendFailure(const char* expression, const std::string& message);

  BcCommandSink* owner_;
  BcReceiver receiver_;
  std::vector<uint8_t> sendBuf_;
  bool up_ = true;
};
