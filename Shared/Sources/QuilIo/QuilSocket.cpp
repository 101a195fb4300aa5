#include "QuilSocket.h"

#include <sys/socket.h>

#include <string>

#include "FatalReport.h"
#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilPort.h"
#include "cpu.h"
#include "dbstrm.h"

// A broken invariant reported with the expression text of the report form.
#define QUILSOCKET_FAIL(expression, msg)                   \
  do {                                                     \
    fatal_detail::writeMessageHeader(__FILE__, __LINE__);  \
    std::cerr << msg << std::endl;                         \
    AssertAbort(expression, __FILE__, __LINE__);           \
  } while (0)

namespace {

std::map<int, QuilSocketEntry>& connections_() {
  static std::map<int, QuilSocketEntry> table;
  return table;
}

constexpr int kMinFrameLength = QUIL_FRAME_HEADER_SIZE + 2;  // header, checksum, end byte

const char* typeName(uint8_t type) {
  switch (type) {
    case QUILMSG_SET: return "set   : ";
    case QUILMSG_GET: return "get   : ";
    case QUILMSG_ACK: return "ack   : ";
    case QUILMSG_EVENT: return "event : ";
    case QUILMSG_RENDER: return "render: ";
    default: return "------: ";
  }
}

bool carriesPaths(uint8_t type) {
  return type == QUILMSG_SET || type == QUILMSG_GET || type == QUILMSG_EVENT ||
         type == QUILMSG_RENDER;
}

// Writes the groups of a frame trace; every group stops where the frame's
// bytes before the checksum end, so no content can lead it past the frame.
class FrameText {
 public:
  FrameText(const uint8_t* frame, int length)
      : frame_(frame), length_(length), end_(length >= 2 ? length - 2 : 0) {}

  void text(const char* s) { out_ += s; }
  // count bytes (as many as there are) as hex pairs joined by separator.
  void bytes(int count, const char* separator) {
    for (int i = 0; i < count && pos_ < end_; ++i) {
      if (i > 0) out_ += separator;
      hex(frame_[pos_++]);
    }
  }
  // The next byte, 0 when there is none.
  uint8_t peek() const { return pos_ < end_ ? frame_[pos_] : 0; }
  void rest() { bytes(end_ - pos_, ""); }
  void trailer() {
    for (int i = end_; i < length_; ++i) hex(frame_[i]);
  }
  const std::string& str() const { return out_; }

 private:
  void hex(uint8_t byte) {
    static const char kDigits[] = "0123456789abcdef";
    out_ += kDigits[byte >> 4];
    out_ += kDigits[byte & 0x0F];
  }

  const uint8_t* frame_;
  int length_;
  int end_;
  int pos_ = 0;
  std::string out_;
};

// A frame as received: checksum right, and the decoded header read out.
bool decodeHeader(const uint8_t* frame, int length, uint8_t header[QUIL_FRAME_HEADER_SIZE]) {
  if (length < kMinFrameLength || frame[0] != QUIL_FRAME_START ||
      frame[length - 1] != QUIL_FRAME_END) {
    return false;
  }
  const int checksumAt = length - 2;
  unsigned sum = 0;
  for (int i = 0; i < checksumAt; ++i) sum += frame[i];
  if (((sum + static_cast<unsigned>(checksumAt)) & 0x7F) != frame[checksumAt]) return false;
  // The checksum itself is never escaped.
  if (frame[checksumAt - 1] == QUIL_FRAME_ESCAPE) return false;
  int stored = 0;
  header[stored++] = frame[0];
  for (int i = 1; i < checksumAt && stored < QUIL_FRAME_HEADER_SIZE; ++i) {
    uint8_t byte = frame[i];
    if (byte == QUIL_FRAME_ESCAPE) byte = static_cast<uint8_t>(~frame[++i]);
    header[stored++] = byte;
  }
  return stored == QUIL_FRAME_HEADER_SIZE;
}

void traceHexDump(const uint8_t* frame, int length) {
  if (cpktascii.bad()) return;
  for (int offset = 0; offset < length; offset += CPU_HEX_BYTES_PER_LINE) {
    char line[CPU_HEX_LINE_LENGTH + 1];
    size_t used = CPU_FormatHexLine(frame + offset, static_cast<unsigned>(offset),
                                    static_cast<unsigned>(length - offset), line);
    cpktascii << "         : " << std::string(line, used) << std::endl;
  }
}

}  // namespace

// ---- Server ------------------------------------------------------------------

QuilSocketServer::QuilSocketServer(int port) : CSocketServer(port, "Quil Socket Server") {
  QUILSOCKET_InitTable();
}

QuilSocketServer::~QuilSocketServer() {}

CSocket* QuilSocketServer::SpawnConnection(int fd) {
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    QUILSOCKET_FAIL("0", "getsockopt() - SO_KEEPALIVE");
  }
  return QUILSOCKET_Allocate(fd);
}

// ---- Stream table --------------------------------------------------------------

void QUILSOCKET_InitTable() {
  std::map<int, QuilSocketEntry>& table = connections_();
  table.clear();
  for (int id : {0, 1, QuilSocket::kRefusedStream}) table[id] = QuilSocketEntry{nullptr, id};
}

QuilSocket* QUILSOCKET_Allocate(int fd) {
  std::map<int, QuilSocketEntry>& table = connections_();
  if (table[QuilSocket::kRefusedStream].p_ != nullptr) {
    QUILSOCKET_FAIL("connections_[0xFF].p_ == __null", "can't allocate a socket");
  }
  int id = QuilSocket::kRefusedStream;
  for (int stream = 0; stream < QuilSocket::kStreamCount; ++stream) {
    if (table[stream].p_ == nullptr) {
      id = stream;
      break;
    }
  }
  QuilSocket* socket = new QuilSocket(fd, id);
  table[id].p_ = socket;
  if (id == QuilSocket::kRefusedStream) socket->refuse();
  cpkt << "allocating " << id << std::endl;
  return socket;
}

void QUILSOCKET_Deallocate(int streamId) {
  cpkt << "deallocating " << streamId << std::endl;
  std::map<int, QuilSocketEntry>& table = connections_();
  auto entry = table.find(streamId);
  if (entry != table.end()) entry->second.p_ = nullptr;
}

uint8_t QUILSOCKET_SendData(uint8_t port, const uint8_t* frame, uint16_t length) {
  QuilSocket* socket = QuilSocket::get(port & 0xFF);
  if (socket == nullptr) return QUILPORT_NOT_SENT;
  // A failed write counts as sent while the client holds the stream: the
  // transaction then ends the way an unanswered one does (its time-out), so
  // the asker hears of it; the stream is freed when the loop sees the close.
  socket->Send(reinterpret_cast<const char*>(frame), length);
  return QUILPORT_SENT;
}

void QUILSOCKET_Poll(uint8_t port) {
  QuilSocket* socket = QuilSocket::get(port & 0xFF);
  if (socket != nullptr) socket->ReadPending();
}

// ---- One stream --------------------------------------------------------------

QuilSocket::QuilSocket(int fd, int streamId)
    : CSocket(fd, "unknown"), streamId_(streamId), traceCursor_(nullptr) {
  // Ignored for the refused stream: the engine has ports 0 and 1 only.
  QUILPORT_SetSendFn(static_cast<uint8_t>(streamId), QUILSOCKET_SendData);
}

QuilSocket::~QuilSocket() { QUILSOCKET_Deallocate(streamId_); }

QuilSocket* QuilSocket::get(int streamId) {
  ASSERT_MSG(streamId == 0 || streamId == 1, "QuilSocket::get: bad id" << streamId);
  return connections_()[streamId].p_;
}

int QuilSocket::HandleInput(CSocketManager&) {
  if (!rx_.empty()) {
    ReadPending();
    return 1;
  }
  int available = BytesAvailable();
  if (available == 0) return 0;  // the peer closed the connection
  Receive(available);
  return 1;
}

void QuilSocket::Receive(int n) {
  rx_.pass(*this, n, [this](uint8_t byte) { take(byte); });
}

void QuilSocket::ReadPending() { Receive(rx_.empty() ? BytesAvailable() : 0); }

// Every byte reaches the trace, the relay and the engine once and in order.
void QuilSocket::take(uint8_t byte) {
  PutChar(byte);
  QUILPORT_RxByte(static_cast<uint8_t>(streamId_), byte);
}

void QuilSocket::PutChar(uint8_t byte) {
  if (byte == QUIL_FRAME_START) {
    traceCursor_ = traceBuffer_;
    *traceCursor_++ = byte;
    return;
  }
  if (traceCursor_ == nullptr) return;
  if (traceCursor_ == traceBuffer_ + kTraceCapacity) {
    // No end within the buffer: no frame; the next 0xF0 starts again.
    traceCursor_ = nullptr;
    return;
  }
  *traceCursor_++ = byte;
  if (byte != QUIL_FRAME_END) return;
  const int length = static_cast<int>(traceCursor_ - traceBuffer_);
  traceCursor_ = nullptr;
  DumpFrame(traceBuffer_, length, false);
  Relay(traceBuffer_, length);
}

void QuilSocket::Relay(const uint8_t* frame, int length) {
  if (streamId_ != 0 && streamId_ != 1) return;
  if (length > QUIL_TX_FRAME_SIZE) return;  // no sender makes such a frame
  uint8_t header[QUIL_FRAME_HEADER_SIZE];
  if (!decodeHeader(frame, length, header)) return;
  const QuilAddress target = {header[QUIL_FRAME_TARGET], header[QUIL_FRAME_TARGET + 1],
                              header[QUIL_FRAME_TARGET + 2]};
  if (QUILADDR_Accepts(&target, header[QUIL_FRAME_TYPE])) return;
  QuilSocket* other = get(1 - streamId_);
  if (other != nullptr) other->Send(reinterpret_cast<const char*>(frame), length);
}

int QuilSocket::Send(const char* frame, int length) {
  DumpFrame(reinterpret_cast<const uint8_t*>(frame), length, true);
  return Write(frame, length);
}

void QuilSocket::DumpFrame(const uint8_t* frame, int length, bool tx) const {
  if (!cpkt.bad()) {
    cpkt << streamId_ << (tx ? ": tx " : ": rx ") << QUILSOCKET_FormatFrame(frame, length)
         << std::endl;
  }
  if (length > QUIL_FRAME_TYPE && frame[QUIL_FRAME_TYPE] == QUILMSG_SET) {
    traceHexDump(frame, length);
  }
}

std::string QUILSOCKET_FormatFrame(const uint8_t* frame, int length) {
  FrameText line(frame, length);
  const uint8_t type = length > QUIL_FRAME_TYPE ? frame[QUIL_FRAME_TYPE] : 0xFF;
  line.text(typeName(type));
  line.bytes(1, "");
  line.text(" ");
  line.bytes(3, ":");
  line.text(" ");
  line.bytes(3, ":");
  line.text(" ");
  line.bytes(1, "");
  line.text(" ");
  if (carriesPaths(type)) {
    for (int path = 0; path < 2; ++path) {
      const uint8_t levels = line.peek();
      line.text("(");
      line.bytes(1, "");
      line.text(") ");
      line.bytes(levels, ".");
      line.text(" ");
    }
  }
  if (type == QUILMSG_EVENT) {
    for (int word = 0; word < 3; ++word) {
      line.bytes(2, "");
      line.text(" ");
    }
    line.bytes(1, "");
    line.text(" ");
  }
  line.rest();
  line.text(" ");
  line.trailer();
  return line.str();
}
