#include "PacketTrace.h"

#include "ShownFrame.h"
#include "dbstrm.h"

namespace {
// Appends to a fixed buffer and silently stops at its end, so no frame length
// can make a line overrun it.
class LineWriter {
 public:
  LineWriter(char* out, size_t capacity) : out_(out), capacity_(capacity) {
    if (capacity_) out_[0] = '\0';
  }
  void text(const char* s) {
    while (*s) put(*s++);
  }
  void hex(uint8_t byte) {
    static const char kDigits[] = "0123456789abcdef";
    put(kDigits[byte >> 4]);
    put(kDigits[byte & 0x0F]);
  }
  size_t length() const { return length_; }

 private:
  void put(char c) {
    if (length_ + 1 >= capacity_) return;
    out_[length_++] = c;
    out_[length_] = '\0';
  }
  char* out_;
  size_t capacity_;
  size_t length_ = 0;
};

const char* typeName(uint8_t type) {
  switch (type) {
    case 0: return "set   : ";
    case 1: return "get   : ";
    case 2: return "ack   : ";
    case 5: return "event : ";
    case 6: return "render: ";
    default: return "------: ";
  }
}

// Byte ranges of the groups of a frame of n bytes (n >= 10).
struct Group {
  size_t from, to;
};

// Room for the longest frame the assembler keeps: 3 characters per byte plus
// the direction and type name.
char gLine[PacketTraceAssembler::kCapacity * 3 + 32];
}  // namespace

size_t PACKETTRACE_FormatLine(char* out, size_t capacity, const char* direction,
                              const uint8_t* frame, size_t n) {
  LineWriter line(out, capacity);
  line.text(direction);
  line.text(n >= 10 ? typeName(frame[7]) : typeName(0xFF));
  if (n < 10) {  // too short to have every group: the bytes as one group
    for (size_t i = 0; i < n; ++i) line.hex(frame[i]);
    return line.length();
  }
  const Group groups[] = {{0, 1}, {1, 4}, {4, 7}, {7, 8}, {8, n - 2}, {n - 2, n}};
  bool first = true;
  for (const Group& group : groups) {
    if (group.from == group.to) continue;  // no body
    if (!first) line.text(" ");
    first = false;
    for (size_t i = group.from; i < group.to; ++i) line.hex(frame[i]);
  }
  return line.length();
}

void PACKETTRACE_Write(const char* direction, const uint8_t* frame, size_t n) {
  if (cpkt.bad()) return;  // switched off: no line to build
  // A secret the frame carries shows as its mask.
  const ShownFrame shown(frame, n);
  PACKETTRACE_FormatLine(gLine, sizeof gLine, direction, shown.data(), shown.size());
  cpkt << gLine << std::endl;
}

void PacketTraceAssembler::add(const uint8_t* bytes, size_t count) {
  tap_.add(bytes, count, DebugStreamOn(cpkt), [this](QuilScanEvent) {
    PACKETTRACE_Write("rx ", tap_.collected().frame(), tap_.collected().length());
  });
}
