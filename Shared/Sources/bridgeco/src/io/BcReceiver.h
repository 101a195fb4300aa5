// The receive side of the module link: collects the bytes read from the
// link, cuts them into packets at the end marks, removes the stuffing, parses
// and checks each packet, joins the multi-part DRC views of register 71 and
// hands every accepted packet to the sink.
//
// Whatever a peer sends, a violation of the link format is reported on
// standard error, the offending bytes are dropped, reading resumes at the
// next end mark and a DRC view being joined is given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BcCmd.h"

// Takes the packets that the module sends.
class BcCommandSink {
 public:
  virtual ~BcCommandSink() = default;
  virtual void processCommand(const BcCmd& cmd) = 0;
  // The peer has closed the link; told once per link.
  virtual void linkClosed() {}
};

// A link violation in the form of an assertion report, without stopping.
void BcReportViolation(const char* expression, const char* file, int line, const std::string& message);

class BcReceiver {
 public:
  // The module sends DRC views in parts of this many data bytes.
  static constexpr size_t kDrcPartSize = 256;

  explicit BcReceiver(BcCommandSink* sink);

  // Takes the bytes of one read.
  void receive(const uint8_t* bytes, size_t count);
  // Joins and delivers register-71 packets.
  void handleDRC(const BcCmd& cmd);

  // Bytes after the last end mark, kept for the next read.
  const std::vector<uint8_t>& pending() const { return inBuf; }
  bool collectingDrc() const { return drcMultiPart; }

 private:
  // One packet of n stuffed bytes, its end mark not included.
  void handlePacket(const uint8_t* stuffed, size_t n);
  void reportShortPacket(const uint8_t* stuffed, size_t n);
  void reportInputBound(size_t size);
  void dropInvalid(const BcCmd& cmd, size_t n);
  // True when the first DRC part gives an end tag; reported otherwise.
  bool takeEndTag(const BcCmd& firstPart);
  void resetDrc();

  BcCommandSink* sink_;
  std::vector<uint8_t> inBuf;
  std::vector<uint8_t> packet_;  // the packet being parsed (reused)
  // Set after an overlong run: bytes are dropped up to the next end mark.
  bool skipToEndMark_ = false;
  bool drcMultiPart = false;
  int drcPartCount = 0;
  BcCmd drcCmd;
  std::string endTag;
};
