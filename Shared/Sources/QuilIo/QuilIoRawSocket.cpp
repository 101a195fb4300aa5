#include "QuilIoRawSocket.h"

#include <cerrno>
#include <new>

#include "FatalReport.h"
#include "QuilPort.h"
#include "StartupFailure.h"
#include "dbstrm.h"

namespace {
// The link each engine port sends and polls on: a program may bind links to
// several ports, and each port's frames go out on its own.
QuilIoRawSocket* portLinks[QUIL_PORT_COUNT];
// The link the process made or bound last.
QuilIoRawSocket* processLink = nullptr;

QuilIoRawSocket* linkOf(uint8_t port) { return port < QUIL_PORT_COUNT ? portLinks[port] : nullptr; }
}  // namespace

QuilIoRawSocket::QuilIoRawSocket(const std::string& host, int port, const std::string& name)
    : CSocketClient(name), rxBytes_(QUILPORT_RxBytes) {
  int result = init(host, port, false, false) ? 1 : 0;
  if (result != 1) {
    reportStartupFailure(connectFailure());
    cnetworking << "QuilIoRawSocket::QuilIoRawSocket()Socket init failed. host: " << host
                << " port: " << port << " name: " << name << ")" << std::endl;
  }
  ASSERT_MSG(result == 1, "QuilIoRawSocket::QuilIoRawSocket()Socket init failed. host: "
                              << host << " port: " << port << " name: " << name << ")");
}

QuilIoRawSocket::~QuilIoRawSocket() {
  if (processLink == this) processLink = nullptr;
  for (QuilIoRawSocket*& link : portLinks) {
    if (link == this) link = nullptr;
  }
}

void QuilIoRawSocket::SetRxBytesFn(QuilIoRxBytesFn fn, uint8_t port) {
  rxBytes_ = fn;
  rxByte_ = nullptr;
  rxPort_ = port;
}

void QuilIoRawSocket::SetRxByteFn(QuilIoRxByteFn fn, uint8_t port) {
  rxByte_ = fn;
  rxBytes_ = nullptr;
  rxPort_ = port;
}

int QuilIoRawSocket::HandleInput(CSocketManager&) {
  const int held = rx_.readWaiting(*this);
  if (held > 0) {
    DEBUG_TO(cnetworking) << "QuilIoRawSocket::HandleInput(size=" << held << ")" << std::endl;
    handOver();
    return 1;
  }
  if (held == CSocket::kNothingWaiting) return 1;  // a poll took the bytes first
  cnetworking << "QuilIoRawSocket::HandleInput() - Socket was closed" << std::endl;
  // The peer closed the link; no system call failed, so the report must not
  // show an error number some earlier call left behind.
  errno = 0;
  DIE_ERROR("QuilIORawSocket lost connection");
}

// A link the peer closed is left to HandleInput, which the wait calls next.
void QuilIoRawSocket::ReadPending() {
  if (rx_.readWaiting(*this) > 0) handOver();
}

// Every byte reaches the trace and the receiver once and in order.
void QuilIoRawSocket::handOver() {
  if (rxByte_ != nullptr) {
    rx_.handOver([this](uint8_t byte) {
      trace_.add(byte);
      rxByte_(rxPort_, byte);
    });
    return;
  }
  rx_.handOverBlocks([this](const uint8_t* bytes, uint16_t count) {
    trace_.add(bytes, count);
    if (rxBytes_ != nullptr) rxBytes_(rxPort_, bytes, count);
  });
}

QuilIoRawSocket* QuilIoRawSocket_Create(const char* ipAddr) {
  QuilIoRawSocket* pSocket = new (std::nothrow)
      QuilIoRawSocket(ipAddr, SOCKET_PORT_QUIL_RAW, std::string("Quil Raw Socket connected to ") + ipAddr);
  if (!pSocket) {
    DIE_ERROR("pSocket = new QuilIoRawSocket(ipAddr, SOCKET_PORT_QUIL_RAW, "
              "std::string(\"Quil Raw Socket connected to \")+ipAddr)");
  }
  processLink = pSocket;
  return pSocket;
}

QuilIoRawSocket* QuilIoRawSocket_Get() { return processLink; }

void QuilIoRawSocket_Bind(QuilIoRawSocket* link, uint8_t port) {
  processLink = link;
  if (port < QUIL_PORT_COUNT) portLinks[port] = link;
  link->SetRxBytesFn(QUILPORT_RxBytes, port);
  QUILPORT_SetSendFn(port, QUILIORAWSOCKET_0_SendData);
  QUILPORT_SetPollFn(port, QUILIORAWSOCKET_0_Poll);
}

uint8_t QUILIORAWSOCKET_0_SendData(uint8_t port, const uint8_t* bytes, uint16_t length) {
  DEBUG_TO(cnetworking) << "QUILIORAWSOCKET_0_SendData(" << length << " bytes)" << std::endl;
  QuilIoRawSocket* link = linkOf(port);
  if (link == nullptr) return 0;
  PACKETTRACE_Write("tx ", bytes, length);
  return link->Write(reinterpret_cast<const char*>(bytes), length) == 0 ? 1 : 0;
}

void QUILIORAWSOCKET_0_Poll(uint8_t port) {
  QuilIoRawSocket* link = linkOf(port);
  if (link != nullptr) link->ReadPending();
}
