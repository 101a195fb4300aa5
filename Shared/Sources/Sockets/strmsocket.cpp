#include "strmsocket.h"

#include "FatalReport.h"

REPORT_MODULE("Shared/Sources/Sockets/strmsocket.cpp");

// The lines that the reports of the two allocations have always named.
constexpr int kBufferReportLine = 53;
constexpr int kStreamReportLine = 57;

socketstreambuf::socketstreambuf(CSocket* socket) : count_(0), socket_(socket), writing_(false) {
  ASSERT_VALID_PTR(socket);
  socket->CheckSocket();
}

// No put area is set, so every character arrives here.
socketstreambuf::int_type socketstreambuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (writing_) return c;
  char ch = traits_type::to_char_type(c);
  if (count_ < kBufferSize - 1) buffer_[count_++] = ch;
  if (ch == '\n') {
    buffer_[count_] = '\0';
    writing_ = true;
    // A line the socket does not take is lost; there is nowhere to report it.
    socket_->Write(buffer_, count_);
    writing_ = false;
    count_ = 0;
  }
  return c;
}

socketstreambuf::int_type socketstreambuf::underflow() { return traits_type::eof(); }

SocketStream::SocketStream(CSocket* socket) {
  socketBuffer_ = new socketstreambuf(socket);
  ASSERT_VALID_PTR_AT(kBufferReportLine, socketBuffer_);
  socketStream_ = new std::ostream(socketBuffer_);
  ASSERT_VALID_PTR_AT(kStreamReportLine, socketStream_);
}

SocketStream::~SocketStream() {
  delete socketStream_;
  delete socketBuffer_;
}
