#include "QuilIoRawSocketSerial.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "AppStream.h"
#include "FatalReport.h"
#include "QuilPort.h"
#include "QuilResult.h"
#include "QuilTransaction.h"
#include "dbstrm.h"
#include "ttySerial.h"

namespace {
CQuilIoRawSocketSerial* gStreams[QUIL_PORT_COUNT];

int allowAll(const uint8_t*) { return 1; }

long long nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
}  // namespace

CQuilIoRawSocketSerial::CQuilIoRawSocketSerial(uint8_t streamId, int ttyFd, CSocketManager*,
                                               int waitForRoom)
    : CSocket(ttyFd, "unknown"),
      streamId_(streamId),
      waitForRoom_(waitForRoom),
      rxBytes_(QUILPORT_RxBytes),
      gate_(allowAll) {
  SetDataSink(this, false);
  QUILIO_AppStream() << "CQuilIoRawSocketSerial::CQuilIoRawSocketSerial()" << std::endl;
}

int CQuilIoRawSocketSerial::HandleInput(CSocketManager&) {
  // The wait found the line readable, so a plain read returns at once with
  // what is there: a whole buffer is offered, without asking first how much
  // waits. A line that hung up reads nothing, and stays readable for ever:
  // asking for the count then stops the program with the line's error
  // rather than let the loop spin.
  if (rx_.fill([this](void* bytes, int size) { return Read(bytes, size); }) > 0)
    handOver();
  else
    BytesAvailable();
  return 1;
}

// A poll from inside a pass may find nothing waiting. A socket has a read
// that never waits (CSocket::ReadWaiting), but a tty refuses it, being no
// socket, and a plain read waits on a descriptor that blocks (the adapter
// takes whichever it is handed), holding the whole loop until the bus sends
// again; so the count is asked first and only what waits is read.
void CQuilIoRawSocketSerial::ReadPending() {
  const int held = rx_.fill([this](void* bytes, int size) {
    const int waiting = BytesAvailable();
    return waiting > 0 ? Read(bytes, std::min(waiting, size)) : CSocket::kNothingWaiting;
  });
  if (held > 0) handOver();
}

void CQuilIoRawSocketSerial::handOver() {
  if (rxByte_ != nullptr) {
    rx_.handOver([this](uint8_t byte) { rxByte_(streamId_, byte); });
    return;
  }
  rx_.handOverBlocks([this](const uint8_t* bytes, uint16_t count) {
    if (rxBytes_ != nullptr) rxBytes_(streamId_, bytes, count);
  });
}

uint8_t CQuilIoRawSocketSerial::QuilSend(const uint8_t* bytes, uint16_t length) {
  DEBUG_TO(cnetworking) << "CQuiliORawSocketSerial::QuilSend(buffer,length=" << length << ": "
                        << *this << std::endl;
  if ((QUILIORAWSOCKETSERIAL_MaySend(gate_, bytes, length) & 0xFF) != 1) return 0;
  return writeAll(bytes, length);
}

// The tty is non-blocking: a frame goes out in as many writes as the line
// discipline takes. A write that finds room goes at once; only one that
// finds none waits for room, all such waits of a frame within one budget.
uint8_t CQuilIoRawSocketSerial::writeAll(const uint8_t* bytes, uint16_t length) {
  long long deadline = 0;  // set at the frame's first wait
  uint16_t written = 0;
  while (written < length) {
    ssize_t n = write(sockfd, bytes + written, length - written);
    if (n > 0) {
      written += static_cast<uint16_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (!(waitForRoom_ && n < 0 && errno == EAGAIN)) {
      break;
    } else {
      if (deadline == 0) deadline = nowMs() + QUILIO_SERIAL_ROOM_WAIT_MS;
      if (!waitForRoom(deadline)) break;
    }
  }
  if (written < length) {
    std::cerr << "CQuilIoRawSocketSerial::QuilSend() bytesWritten = " << written
              << ", length = " << length << std::endl;
    return 0;
  }
  return 1;
}

bool CQuilIoRawSocketSerial::waitForRoom(long long deadline) {
  for (;;) {
    long long left = deadline - nowMs();
    pollfd entry = {sockfd, POLLOUT, 0};
    int ready = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    ASSERT_MSG(ready != 0, "CQuilIoRawSocketSerial::QuilSend - poll timed out");
    ASSERT_MSG(ready > 0, "CQuilIoRawSocketSerial::QuilSend - poll had error");
    if (!(entry.revents & POLLOUT)) {
      cnetworking << "CQuilIoRawSocketSerial::QuilSend - NOTICE: poll returned something we "
                     "are not checking for "
                  << std::endl;
      return false;
    }
    cnetworking << "CQuilIoRawSocketSerial::QuilSend - we have room for TX data " << std::endl;
    return true;
  }
}

void CQuilIoRawSocketSerial::SetTiming(int kind, const uint8_t address[3]) {
  int value = TTYSERIAL_TimingValue(kind, address);
  if (value < 0) return;
  if (TTYSERIAL_RequestTiming(sockfd, value) < 0)
    QUILIO_AppStream() << "CQuilIoRawSocketSerial::SetTiming(" << value
                       << ") not taken: " << strerror(errno) << std::endl;
}

void CQuilIoRawSocketSerial::registerStream(uint8_t streamId, CQuilIoRawSocketSerial* adapter) {
  QuilSerialStreamSendFn streamSend = nullptr;
  if (streamId == 1) streamSend = QUILIORAWSOCKETSERIAL_1_SendFrame;
  if (streamId == 2) streamSend = QUILIORAWSOCKETSERIAL_2_SendFrame;
  if (!streamSend)
    ASSERT_MSG(0, "CQuilIoRawSocketSerial::registerStream - invalid streamId " << int(streamId));
  gStreams[streamId] = adapter;
  QUILPORT_SetSendFn(streamId, QUILIORAWSOCKETSERIAL_SendData);
  QUILPORT_SetStreamSendFn(streamId, streamSend);
  if (adapter) adapter->streamSend_ = streamSend;
}

CQuilIoRawSocketSerial* CQuilIoRawSocketSerial::adapterOf(uint8_t port) {
  return port < QUIL_PORT_COUNT ? gStreams[port] : nullptr;
}

void CQuilIoRawSocketSerial::clearStreams() {
  for (CQuilIoRawSocketSerial*& stream : gStreams) stream = nullptr;
}

int QUILIORAWSOCKETSERIAL_MaySend(QuilSendGateFn gate, const uint8_t* bytes, uint16_t) {
  if (!gate) return 1;
  if (bytes[0] != 0xF0) return 1;
  return gate(bytes + 1);
}

void QUILIORAWSOCKETSERIAL_Poll(uint8_t port) {
  CQuilIoRawSocketSerial* adapter = CQuilIoRawSocketSerial::adapterOf(port);
  if (adapter) adapter->ReadPending();
}

uint8_t QUILIORAWSOCKETSERIAL_SendData(uint8_t port, const uint8_t* bytes, uint16_t length) {
  CQuilIoRawSocketSerial* adapter = CQuilIoRawSocketSerial::adapterOf(port);
  if (!adapter) return 0;
  return adapter->QuilSend(bytes, length);
}

uint8_t QUILIORAWSOCKETSERIAL_SendFrame(QuilTransaction* xact, const uint8_t* decoded,
                                        uint16_t count, uint8_t port) {
  if (QUILPORT_Reframe(&xact->frame, decoded, count) != QUIL_OK) {
    cerror << "QUILIORAWSOCKETSERIAL_SendFrame: frame of " << count
           << " decoded bytes does not fit the transmit buffer, dropped" << std::endl;
    return 0;
  }
  return QUILIORAWSOCKETSERIAL_SendData(port, xact->frame.bytes, xact->frame.length);
}

uint8_t QUILIORAWSOCKETSERIAL_1_SendFrame(QuilTransaction* xact, const uint8_t* decoded,
                                          uint16_t count) {
  return QUILIORAWSOCKETSERIAL_SendFrame(xact, decoded, count, 1);
}

uint8_t QUILIORAWSOCKETSERIAL_2_SendFrame(QuilTransaction* xact, const uint8_t* decoded,
                                          uint16_t count) {
  return QUILIORAWSOCKETSERIAL_SendFrame(xact, decoded, count, 2);
}
