// spirel's link to one streaming module over SPI: writes the host's register
// packets to the module's spidev device, watches the module's request line,
// collects the module's messages (each ends with 0xFF) in a ring, and purges
// and restarts the link. The bytes pass unchanged; the module's output reads
// 0xFF while it has nothing to send. Its parts are classes of their own:
// the device (ModuleDevice), the host's packets (HostPackets), the module's
// messages (ModuleMessages), the purge (LinkPurge) and the restart after
// power-up (LinkRestart); the port moves the bytes between them.
//
// A module whose device fails or ends is lost: the port says so once, does
// nothing more with it, and reports it (SPI_RX_DEVICE_LOST,
// SPI_RESTART_DEVICE_LOST, deviceLost); what becomes of the program is its
// caller's to decide.
#pragma once

#include <cstdint>

#include "ByteRing.h"
#include "HostPackets.h"
#include "LinkProtocol.h"
#include "LinkRestart.h"
#include "ModuleDevice.h"
#include "ModuleMessages.h"

constexpr int SPI_PORT_RING_SIZE = ByteRing::kCapacity;

class SpirelPort {
 public:
  SpirelPort() = default;
  SpirelPort(const SpirelPort&) = delete;
  SpirelPort& operator=(const SpirelPort&) = delete;

  // Takes the opened device of the module index; SPI_PORT_Init opens it.
  void attach(int fd, int moduleIndex) { device_.attach(fd, moduleIndex); }

  // 1 sent or buffered; 0 when the device is not open, the write failed or
  // the tx ring cannot take the bytes (each logged).
  int sendNBytes(const char* data, int n);
  void sendByte(char byte);
  // The start-up purge, run through before any client can connect: 1 done,
  // 0 timed out with the request line still high, or the device lost. Until
  // it is done the module's messages are not read.
  int initializeBridgeCo();
  bool initialised() const { return initialised_; }
  // The restart after power-up (LinkRestart): SpiRestartResult. It never
  // waits: it goes as far as it can now and leaves the rest to stepRestart,
  // which the loop calls while it is under way. A restart under way is
  // begun afresh.
  int restartBridgeCo();
  // Takes the restart's steps that are due by now: SpiRestartResult. Only
  // while it is under way.
  int stepRestart();
  bool restarting() const { return restart_.underWay(); }
  // Milliseconds until the restart's next step is due; 0 when it is due.
  long long msUntilRestartStep() const { return restart_.msUntilStep(); }
  // Drops the restart under way (the board has been powered down); the
  // next restart begins afresh.
  void abandonRestart() { restart_.abandon(); }
  // Sends the request word when the module asserts its request line and
  // no message is under way; the reply is then awaited (awaitingReply).
  int checkRequest();
  // Whether the reply to a request word is awaited. The port never waits
  // for it: each receive reads the device once when a read is due, and the
  // loop comes back meanwhile (msUntilReplyRead), so that the other
  // modules, their clients and the power signals are served while the
  // module makes its reply ready.
  bool awaitingReply() const { return messages_.awaitingReply(); }
  long long msUntilReplyRead() const { return messages_.msUntilReplyRead(); }
  // Stops awaiting a reply (the board has been powered down): the request
  // line is watched again, and a restart's purge takes whatever the module
  // sends.
  void abandonReply();
  // Reads the request line afresh: 1 while the module still asserts it, so
  // that the next receive asks for its next message at once; 0 for a port
  // whose start-up purge has not been done.
  int messageWaiting();
  void sendBufferedTx() { packets_.sendHeld(); }
  // One poll of the link: SpiReceiveResult; length is the ring's byte count
  // when a message is complete. A reply that has not begun 5 s after its
  // request word is MSG_TIMEOUT.
  int receive(int& length);
  // Copies the ring's bytes (at most SPI_PORT_RING_SIZE) to destination and
  // empties it; the count.
  int read(char* destination);

  // The module's device has failed or ended.
  bool deviceLost() const { return device_.lost(); }
  SpiRxState rxState() const { return messages_.state(); }
  SpiTxState txState() const { return packets_.state(); }

 private:
  // Reads the message the byte begins into the ring, up to its terminator
  // or until the ring is full: SpiReceiveResult.
  int collectMessage(uint8_t first, int& length);

  ModuleDevice device_;
  ModuleMessages messages_{device_};
  HostPackets packets_{device_, messages_};
  LinkRestart restart_{device_, packets_};
  bool initialised_ = false;  // the start-up purge is done
};

// Opens "/dev/spidev1.<index>", non-blocking, and purges the link. Returns
// the descriptor; -1 when the device cannot be opened, which is said on
// standard error.
int SPI_PORT_Init(SpirelPort& port, int index);
