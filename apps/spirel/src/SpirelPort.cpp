#include "SpirelPort.h"

#include <errno.h>
#include <fcntl.h>

#include <cstring>
#include <iostream>
#include <string>

#include "FatalReport.h"
#include "SpiDevice.h"
#include "dbstrm.h"

int SPI_PORT_Init(SpirelPort& port, int index) {
  const std::string path = SPI_DevicePath(index);
  const int fd = SPI_DeviceOpen(index);
  if (fd < 0) {
    const int error = errno;
    cstrmbc << "SPI_PORT_Init: Could not open " << path << std::endl;
    // The program ends on it: say why even with the debug streams off.
    std::cerr << "SPI_PORT_Init: Could not open " << path << ": " << strerror(error) << std::endl;
    return -1;
  }
  // A spidev never makes a read or write wait; a device that would (a
  // terminal standing in for one) must not hold up every module and client.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  port.attach(fd, index);
  cstrmbc << "SPI_PORT_Init: Successfully opened " << path << std::endl;
  SPI_PORT_InitRequest(index);
  port.initializeBridgeCo();
  return fd;
}

int SpirelPort::sendNBytes(const char* data, int n) {
  return packets_.send(reinterpret_cast<const uint8_t*>(data), n);
}

void SpirelPort::sendByte(char byte) { packets_.sendByte(static_cast<uint8_t>(byte)); }

int SpirelPort::initializeBridgeCo() {
  initialised_ = LinkPurge(device_, packets_).runThrough() == 1;
  return initialised_ ? 1 : 0;
}

int SpirelPort::restartBridgeCo() { return restart_.begin(); }

int SpirelPort::stepRestart() {
  ASSERT(restarting());
  return restart_.step();
}

int SpirelPort::checkRequest() {
  const int level = device_.requestLevel();
  if (level == 1 && messages_.state() == SPI_RX_IDLE) {
    cstrmbc << "SpirelPort " << device_.moduleIndex() << ": SPI_REQ_PENDING" << std::endl;
    packets_.send(spirelRequestWord, sizeof spirelRequestWord);
    messages_.requestWordSent();
  }
  return level;
}

void SpirelPort::abandonReply() {
  if (!awaitingReply()) return;
  messages_.abandonReply();
  packets_.linkQuiet();
}

int SpirelPort::messageWaiting() { return initialised_ ? device_.requestLevel() : 0; }

int SpirelPort::receive(int& length) {
  if (!initialised_) return SPI_RX_NO_MESSAGE;
  // The request word of an awaited reply is a read too: the reply's own
  // time-out ends its wait.
  if (!awaitingReply()) packets_.dropOverdueRead();
  if (!packets_.readPending()) checkRequest();

  if (awaitingReply() && msUntilReplyRead() > 0) return SPI_RX_NO_MESSAGE;
  const std::optional<uint8_t> byte = device_.readByte();
  if (!byte) return SPI_RX_DEVICE_LOST;
  if (awaitingReply() && *byte == SPI_IDLE_BYTE) return messages_.replyNotBegun();

  const int result = *byte == SPI_IDLE_BYTE ? SPI_RX_NO_MESSAGE : collectMessage(*byte, length);
  if (result == SPI_RX_DEVICE_LOST) return result;
  // Nothing while a message longer than the ring is still under way.
  packets_.sendHeld();
  return result;
}

int SpirelPort::collectMessage(uint8_t first, int& length) {
  const int index = device_.moduleIndex();
  messages_.messageBegins();
  int readNow = 0;
  for (std::optional<uint8_t> byte = first;; byte = device_.readByte()) {
    if (!byte) return SPI_RX_DEVICE_LOST;
    messages_.store(*byte);
    ++readNow;
    if (messages_.ringFull()) {
      // The rest of the message comes as a new one on the next poll.
      cstrmbc << "SpirelPort " << index << ": rx buffer full" << std::endl;
      length = SPI_PORT_RING_SIZE;
      return SPI_RX_MESSAGE_COMPLETE;
    }
    if (*byte == SPI_IDLE_BYTE) break;
  }
  cstrmbc << "SpirelPort " << index << ": spiTxState_ --> SPI_TX_NOT_IN_PROGRESS" << std::endl;
  packets_.linkQuiet();
  cstrmbc << "SpirelPort " << index << ": rx " << readNow << " bytes complete" << std::endl;
  length = messages_.count();
  return SPI_RX_MESSAGE_COMPLETE;
}

int SpirelPort::read(char* destination) {
  if (!initialised_) return 0;
  return messages_.take(reinterpret_cast<uint8_t*>(destination));
}
