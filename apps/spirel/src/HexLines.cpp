/*
 * Formats packets as prefixed hex lines, masking the bytes that BcHiddenBytes marks. MessageDump
 * carries one flag between calls: a piece ending in BC_END_MARK makes the next one count as a
 * packet's start.
 */
#include "HexLines.h"

#include <cstdio>
#include <string>
#include <vector>

#include "BcCmd.h"
#include "BcSecretBytes.h"

namespace {
// The format with "**" in place of the byte's conversion.
std::string hiddenByteText(const char* byteFormat) {
  std::string text = byteFormat;
  const size_t conversion = text.find("%02");
  // Four characters go, the whole conversion, so "0x%02x " becomes "0x** ".
  if (conversion != std::string::npos) text.replace(conversion, 4, "**");
  return text;
}
}  // namespace

void writePacketLines(std::ostream& stream, const char* prefix, const uint8_t* data, int n,
                      int perLine, const char* byteFormat, bool startsPacket) {
  // A switched-off stream discards the lines; spare the formatting.
  if (!stream.good() || n <= 0) return;
  const std::vector<bool> hidden = BcHiddenBytes(data, static_cast<size_t>(n), startsPacket);
  const std::string hiddenText = hiddenByteText(byteFormat);
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (i % perLine == 0) line = prefix;
    if (hidden[i]) {
      line += hiddenText;
    } else {
      char text[16];
      snprintf(text, sizeof text, byteFormat, data[i]);
      line += text;
    }
    // The last byte also ends a line: 10 bytes at 8 per line give 8 and 2.
    if (i % perLine == perLine - 1 || i == n - 1) stream << line << std::endl;
  }
}

void MessageDump::write(std::ostream& stream, const char* prefix, const uint8_t* data, int n,
                        int perLine, const char* byteFormat) {
  writePacketLines(stream, prefix, data, n, perLine, byteFormat, messageStarts_);
  // Updated even when the stream discards the lines, so a dump switched on mid-message still knows
  // its place.
  if (n > 0) messageStarts_ = data[n - 1] == BC_END_MARK;
}
