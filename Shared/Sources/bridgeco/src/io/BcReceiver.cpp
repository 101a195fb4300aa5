/*
 * Turns an arbitrary split of the byte stream into whole commands for the sink. receive collects
 * bytes in inBuf and cuts them at end marks; handlePacket unstuffs and parses each piece, then
 * passes it straight to the sink or, for DRC data, through handleDRC, which joins the parts of a
 * long view first. Both the unfinished packet and the unfinished view survive between calls, and
 * parts are joined purely in order of arrival, so packets must be handled in sequence.
 */
#include "BcReceiver.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "BcIO.h"
#include "BcReg.h"
#include "FatalReport.h"
#include "dbstrm.h"

namespace {

constexpr size_t kRuleWidth = 64;

// The data of a DRC record end with the tag: its last bytes, as many as the
// tag has characters and read up to the first zero byte, equal the tag.
bool endsWithTag(const BcCmd& cmd, const std::string& tag) {
  size_t length = cmd.getLength();
  if (tag.size() > length) return false;
  const char* tail = reinterpret_cast<const char*>(cmd.getData()) + length - tag.size();
  std::string text(tail, tag.size());
  return text.substr(0, text.find('\0')) == tag;
}

}  // namespace

void BcReportViolation(const char* expression, const char* file, int line, const std::string& message) {
  fatal_detail::writeMessageHeader(file, line);
  std::cerr << message << std::endl;
  AssertReport(expression, file, line);
}

BcReceiver::BcReceiver(BcCommandSink* sink) : sink_(sink) {}

void BcReceiver::receive(const uint8_t* bytes, size_t count) {
  inBuf.insert(inBuf.end(), bytes, bytes + count);
  size_t start = 0;
  if (skipToEndMark_) {
    // Still inside an oversized run: everything up to and including its end mark is thrown away,
    // over several calls if need be.
    auto mark = std::find(inBuf.begin(), inBuf.end(), BC_END_MARK);
    if (mark == inBuf.end()) {
      inBuf.clear();
      return;
    }
    start = static_cast<size_t>(mark - inBuf.begin()) + 1;
    skipToEndMark_ = false;
  }
  // Cut at each end mark; a packet is handled before the next is looked at.
  for (;;) {
    // Stuffing replaces end marks inside a packet, so a raw one can be taken as a boundary without
    // looking at the content.
    auto mark = std::find(inBuf.begin() + static_cast<std::ptrdiff_t>(start), inBuf.end(), BC_END_MARK);
    if (mark == inBuf.end()) break;
    size_t end = static_cast<size_t>(mark - inBuf.begin());
    size_t n = end - start;
    if (n >= BC_CMD_MAX_DATA_LEN) {
      reportInputBound(n);
    } else {
      handlePacket(inBuf.data() + start, n);
    }
    start = end + 1;
  }
  // Handled packets are removed together after the loop; an unfinished one moves to the front and
  // waits for more bytes.
  inBuf.erase(inBuf.begin(), inBuf.begin() + static_cast<std::ptrdiff_t>(start));
  // A run this long without an end mark is no packet of the link.
  if (inBuf.size() >= BC_CMD_MAX_DATA_LEN) {
    reportInputBound(inBuf.size());
    inBuf.clear();
    // Without this the rest of the run, arriving later, would be taken for the start of a new
    // packet.
    skipToEndMark_ = true;
  }
}

void BcReceiver::handlePacket(const uint8_t* stuffed, size_t n) {
  cbcio << "BcIO::HandleInput() rx PKT " << n << std::endl;
  // n counts stuffed bytes. Unstuffing only shrinks a packet, so one already shorter than a header
  // can be refused here; bufferToCmd checks the size again afterwards.
  if (n < BC_CMD_HEADER_SIZE) {
    reportShortPacket(stuffed, n);
    return;
  }
  packet_.assign(stuffed, stuffed + n);
  if (!BcIO::filterIn(packet_)) {
    resetDrc();
    return;
  }
  BcCmd cmd;
  if (!BcIO::bufferToCmd(cmd, packet_)) {
    dropInvalid(cmd, n);
    return;
  }
  if (cmd.isDRCProtocol()) {
    handleDRC(cmd);
    return;
  }
  cbcio << "BcIO::HandleInput() process REGISTER MSG, size " << cmd.wireSize() << std::endl;
  sink_->processCommand(cmd);
}

void BcReceiver::reportShortPacket(const uint8_t* stuffed, size_t n) {
  std::vector<uint8_t> withEndMark(stuffed, stuffed + n);
  withEndMark.push_back(BC_END_MARK);
  std::string rule(kRuleWidth, '=');
  BcReportViolation("0", __FILE__, __LINE__,
                    "\n" + rule + "\n" + "Rx Packet length (" + std::to_string(n) + ") must be at least 4 bytes!\n" +
                        "Rx Packet Buffer: " + BcIO::dumpBytes(withEndMark, false) + "\n" + rule + "\n");
  resetDrc();
}

void BcReceiver::reportInputBound(size_t size) {
  BcReportViolation("inBuf.size() < BC_CMD_MAX_DATA_LEN", __FILE__, __LINE__,
                    "Cmd Buffer size is " + std::to_string(size));
  resetDrc();
}

void BcReceiver::dropInvalid(const BcCmd& cmd, size_t n) {
  // A malformed packet may still carry a pass phrase or a password: the log
  // names its size and register, never its bytes.
  cbcio << "Warning: Dropping invalid " << n << " byte packet of register "
        << static_cast<int>(cmd.getReg()) << std::endl;
}

void BcReceiver::handleDRC(const BcCmd& cmd) {
  ASSERT_MSG(cmd.isDRCProtocol(), "BcIO::handleDRC() called on non DRC message");
  // While a view is being collected, each DRC packet is taken as its next part, whatever its size.
  // The tag is sought in the joined data, so one split as "</vi" and "ew>" across two parts is
  // still found.
  if (drcMultiPart) {
    ++drcPartCount;
    if (!drcCmd.appendData(cmd.getData(), cmd.getLength())) {
      BcReportViolation("drcCmd.getLength() + cmd.getLength() <= BC_CMD_MAX_LONG_DATA", __FILE__, __LINE__,
                        "BcIO::handleDRC() DRC view of more than " + std::to_string(BC_CMD_MAX_LONG_DATA) +
                            " bytes dropped after " + std::to_string(drcPartCount) + " parts");
      resetDrc();
      return;
    }
    if (endsWithTag(drcCmd, endTag)) {
      cbcio << "BcIO::handleDRC() process " << drcPartCount << " part DRC MSG size " << drcCmd.wireSize()
            << std::endl;
      drcMultiPart = false;
      sink_->processCommand(drcCmd);
      drcCmd.clear();
    }
    return;
  }
  // A part of exactly this size may have more behind it; any other length is passed on as a
  // complete message. A full-size part that already ends with its closing tag is complete too.
  if (cmd.getLength() == kDrcPartSize) {
    drcPartCount = 0;
    if (!takeEndTag(cmd)) return;
    drcMultiPart = !endsWithTag(cmd, endTag);
  }
  if (drcMultiPart) {
    ++drcPartCount;
    drcCmd = cmd;
    return;
  }
  cbcio << "BcIO::handleDRC() process 1 part DRC MSG size " << cmd.wireSize() << std::endl;
  sink_->processCommand(cmd);
}

// Copies kDrcPartSize bytes, so the part must be at least that long; handleDRC checks this before
// calling.
bool BcReceiver::takeEndTag(const BcCmd& firstPart) {
  endTag.assign(reinterpret_cast<const char*>(firstPart.getData()), kDrcPartSize);
  size_t pos = endTag.find(' ');
  if (pos == std::string::npos) {
    BcReportViolation("(pos != string::npos)", __FILE__, __LINE__,
                      "BcIO::handleDRC()Cannot determine start tag from xml string:" + firstPart.getString());
    resetDrc();
    return false;
  }
  if (endTag.at(0) != '<') {
    BcReportViolation("(endTag.at(0) == '<')", __FILE__, __LINE__,
                      "BcIO::handleDRC()Invalid xml string:" + firstPart.getString());
    resetDrc();
    return false;
  }
  // <view id=... gives </view>
  endTag.resize(pos);
  endTag += ">";
  endTag.insert(1, "/");
  return true;
}

// Abandons the view being collected but leaves inBuf and skipToEndMark_ alone, so cutting the
// stream into packets goes on undisturbed.
void BcReceiver::resetDrc() {
  drcMultiPart = false;
  drcPartCount = 0;
  drcCmd.clear();
  endTag.clear();
}
