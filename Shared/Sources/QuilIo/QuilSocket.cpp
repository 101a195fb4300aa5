#include "QuilSocket.h"

#include <sys/socket.h>

#include <string>

#include "FatalReport.h"
#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilPort.h"
#include "QuilRelay.h"
#include "ShownFrame.h"
#include "cpu.h"
#include "dbstrm.h"

// A broken invariant reported with the expression text of the report form.
#define QUILSOCKET_FAIL(expression, msg)                  \
  do {                                                    \
    fatal_detail::writeMessageHeader(__FILE__, __LINE__); \
    std::cerr << msg << std::endl;                        \
    AssertAbort(expression, __FILE__, __LINE__);          \
  } while (0)

namespace {

// Bytes a stream gathers at most before it writes them anyway: the frames of
// a busy pass, far below what the link's buffer takes in one write.
constexpr size_t kGatheredMax = 8192;

std::map<int, QuilSocketEntry>& connections_() {
  static std::map<int, QuilSocketEntry> table;
  return table;
}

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

// strovel's Quil port relays between its two streams what its own address
// filter does not take.
const QuilRelay kStreamRelay = {{0, 1}, QUILRELAY_KEEPS_ACCEPTED};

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
  if (socket == nullptr) return;
  socket->SendGathered();
  socket->ReadPending();
}

namespace {
// Runs what on the socket of each stream a client holds.
void forEachStream(void (QuilSocket::*what)()) {
  for (int stream = 0; stream < QuilSocket::kStreamCount; ++stream) {
    if (QuilSocket* socket = QuilSocket::get(stream)) (socket->*what)();
  }
}
}  // namespace

void QUILSOCKET_SendGathered() { forEachStream(&QuilSocket::SendGathered); }

QuilSendBatch::QuilSendBatch() { forEachStream(&QuilSocket::HoldOutput); }

QuilSendBatch::~QuilSendBatch() { forEachStream(&QuilSocket::ReleaseOutput); }

// ---- One stream --------------------------------------------------------------

QuilSocket::QuilSocket(int fd, int streamId) : CSocket(fd, "unknown"), streamId_(streamId) {
  // Ignored for the refused stream: the engine has ports 0 and 1 only.
  QUILPORT_SetSendFn(static_cast<uint8_t>(streamId), QUILSOCKET_SendData);
}

QuilSocket::~QuilSocket() { QUILSOCKET_Deallocate(streamId_); }

QuilSocket* QuilSocket::get(int streamId) {
  ASSERT_MSG(streamId == 0 || streamId == 1, "QuilSocket::get: bad id" << streamId);
  return connections_()[streamId].p_;
}

int QuilSocket::HandleInput(CSocketManager&) {
  const int held = rx_.readWaiting(*this);
  if (held == 0) return 0;  // the peer closed the connection
  if (held > 0) handOver();
  return 1;
}

// A connection the peer closed is left to HandleInput, which the wait calls
// next.
void QuilSocket::ReadPending() {
  if (rx_.readWaiting(*this) > 0) handOver();
}

void QuilSocket::handOver() {
  // Every byte reaches the trace, the relay and the engine once and in order.
  rx_.handOverBlocks([this](const uint8_t* bytes, uint16_t count) {
    frames_.add(bytes, count, wantsFrames(), [this](QuilScanEvent event) {
      const QuilRxCollector<kTraceCapacity>& frame = frames_.collected();
      DumpFrame(frame.frame(), frame.length(), false);
      if (event == QUILSCAN_FRAME) Relay();
    });
    QUILPORT_RxBytes(static_cast<uint8_t>(streamId_), bytes, count);
  });
}

bool QuilSocket::wantsFrames() const {
  if (DebugStreamOn(cpkt) || DebugStreamOn(cpktascii)) return true;
  return (streamId_ == 0 || streamId_ == 1) && get(1 - streamId_) != nullptr;
}

void QuilSocket::Relay() {
  if (streamId_ != 0 && streamId_ != 1) return;
  const QuilRxCollector<kTraceCapacity>& frame = frames_.collected();
  if (frame.length() > QUIL_TX_FRAME_SIZE) return;  // no sender makes such a frame
  const uint8_t to =
      QUILRELAY_Destination(kStreamRelay, static_cast<uint8_t>(streamId_), frame.header());
  if (to == QUILRELAY_NONE) return;
  QuilSocket* other = get(to);
  if (other != nullptr) other->Send(reinterpret_cast<const char*>(frame.frame()), frame.length());
}

void QuilSocket::Send(const char* frame, int length) {
  DumpFrame(reinterpret_cast<const uint8_t*>(frame), length, true);
  if (!holding_) {
    Write(frame, length);
    return;
  }
  if (gathered_.size() + static_cast<size_t>(length) > kGatheredMax) SendGathered();
  gathered_.append(frame, static_cast<size_t>(length));
}

void QuilSocket::SendGathered() {
  if (gathered_.empty()) return;
  Write(gathered_.data(), static_cast<int>(gathered_.size()));
  gathered_.clear();
}

void QuilSocket::ReleaseOutput() {
  holding_ = false;
  SendGathered();
}

void QuilSocket::DumpFrame(const uint8_t* frame, int length, bool tx) const {
  if (cpkt.bad() && cpktascii.bad()) return;  // both off: nothing to build
  // The dumps show a secret the frame carries as its mask.
  const ShownFrame shown(frame, static_cast<size_t>(length));
  const int shownLength = static_cast<int>(shown.size());
  if (!cpkt.bad()) {
    cpkt << streamId_ << (tx ? ": tx " : ": rx ")
         << QUILSOCKET_FormatFrame(shown.data(), shownLength) << std::endl;
  }
  if (shownLength > QUIL_FRAME_TYPE && shown.data()[QUIL_FRAME_TYPE] == QUILMSG_SET) {
    traceHexDump(shown.data(), shownLength);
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
