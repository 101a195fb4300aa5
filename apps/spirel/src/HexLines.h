// Hex dumps of spirel's traffic, the module link's packets: the bytes on
// lines of a fixed count, each line beginning with the same prefix and each
// byte printed with a printf format with one %02x or %02X ("0x%02x " and the
// like). spirel relays pass phrases and passwords: the value bytes of a
// packet whose register may carry one print as "**".
#pragma once

#include <cstdint>
#include <ostream>

// startsPacket: the bytes begin a packet; false for the rest of a module
// message that came in pieces, whose head went before.
void writePacketLines(std::ostream& stream, const char* prefix, const uint8_t* data, int n,
                      int perLine, const char* byteFormat, bool startsPacket = true);

// The dump of a stream of module messages, which may come in pieces: it
// remembers whether the next bytes begin a message.
class MessageDump {
 public:
  void write(std::ostream& stream, const char* prefix, const uint8_t* data, int n, int perLine,
             const char* byteFormat);

 private:
  bool messageStarts_ = true;
};
