// spirel's link to one streaming module over SPI: writes the host's register
// packets to the module's spidev device, watches the module's request line,
// collects the module's messages (each ends with 0xFF) in a ring, and purges
// and restarts the link. The bytes pass unchanged; the module's output reads
// 0xFF while it has nothing to send.
#pragma once

#include <sys/types.h>

#include <cstdint>

constexpr int SPI_PORT_RING_SIZE = 1024;
// How long the answer to a read request is waited for: as long as the
// answer to a request word.
constexpr long long SPI_PORT_READ_ANSWER_MS = 5000;
// Modules with a request-line slot: indexes 0, 1 and 2.
constexpr int SPI_PORT_MAX_MODULES = 3;

enum SpiTxState : uint8_t {
  SPI_TX_NOT_IN_PROGRESS = 0,
  SPI_TX_IN_PROGRESS = 1,
  SPI_TX_READ_PENDING = 2,
};

enum SpiRxState : uint8_t {
  SPI_RX_IDLE = 0,
  SPI_RX_MESSAGE_PENDING = 1,
  SPI_RX_MESSAGE_IN_PROGRESS = 2,
};

// Results of SpirelPort::receive.
enum SpiReceiveResult : int {
  SPI_RX_NO_MESSAGE = 0,
  SPI_RX_MESSAGE_COMPLETE = 1,
  MSG_TIMEOUT = 2,
};

// Results of SpirelPort::restartBridgeCo and SpirelPort::stepRestart.
enum SpiRestartResult : int {
  SPI_RESTART_TIMED_OUT = -1,
  SPI_RESTART_UNDER_WAY = 0,
  SPI_RESTART_COMPLETE = 1,
};

// Short read of register 0 ("Read All"): asks the module for its message.
extern const uint8_t spirelRequestWord[4];
// Short write of register 0x49 ("DRC Lines") with 00 05: sent once a
// restart after power-up has succeeded.
extern const uint8_t spirelInitWord[4];

struct SpirelPort {
  int fd_ = 0;           // spidev descriptor; 0 until opened
  int port_ = 0;         // module index: spidev minor and request-line slot
  int initialised_ = 0;  // start-up purge: 1 done, 0 timed out

  uint8_t txRing_[SPI_PORT_RING_SIZE] = {};  // host bytes held back during a reception
  uint8_t txBuffered_ = 0;
  int txRead_ = 0, txWrite_ = 0;

  uint8_t rxRing_[SPI_PORT_RING_SIZE] = {};
  int rxRead_ = 0, rxWrite_ = 0;
  int rxCount_ = 0;

  uint8_t spiTxState_ = SPI_TX_NOT_IN_PROGRESS;
  uint8_t rxState_ = SPI_RX_IDLE;
  uint8_t requestLevel_ = 0;
  // When the request word of the awaited reply was sent, and when the
  // reply's next read is due.
  long long replySinceMs_ = 0;
  long long replyReadDueMs_ = 0;
  // When the outstanding read was sent: the module's answer is waited for
  // at most SPI_PORT_READ_ANSWER_MS, then the request line is watched again.
  long long readPendingSinceMs_ = 0;

  // 1 sent or buffered; 0 when the device is not open, the write failed or
  // the tx ring cannot take the bytes (each logged).
  int sendNBytes(const char* data, int n);
  void sendByte(char byte);
  // The start-up purge, run through before any client can connect: 1 done,
  // 0 timed out with the request line still high.
  int initializeBridgeCo();
  // The restart after power-up: purges while the request line is high, each
  // purge followed by a pause, then sends the init word. It never waits:
  // it goes as far as it can now and leaves the rest to stepRestart, which
  // the loop calls while it is under way, so that the other modules, their
  // clients and the power signals are served meanwhile. A restart under way
  // is begun afresh. SpiRestartResult.
  int restartBridgeCo();
  // Takes the restart's steps that are due by now: SpiRestartResult. Only
  // while it is under way.
  int stepRestart();
  bool restarting() const { return restartStep_ != kNotRestarting; }
  // Milliseconds until the restart's next step is due; 0 when it is due.
  long long msUntilRestartStep() const;
  // Drops the restart under way (the board has been powered down); the
  // next restart begins afresh.
  void abandonRestart();
  // Sends the request word when the module asserts its request line and
  // no message is under way; the reply is then awaited (awaitingReply).
  int checkRequest();
  // Whether the reply to a request word is awaited. The port never waits
  // for it: each receive reads the device once when a read is due, every
  // kReplyReadGapMs, and the loop comes back meanwhile (msUntilReplyRead),
  // so that the other modules, their clients and the power signals are
  // served while the module makes its reply ready.
  bool awaitingReply() const { return rxState_ == SPI_RX_MESSAGE_PENDING; }
  // Milliseconds until the awaited reply's next read is due; 0 when it is due.
  long long msUntilReplyRead() const;
  // Stops awaiting a reply (the board has been powered down): the request
  // line is watched again, and a restart's purge takes whatever the module
  // sends.
  void abandonReply();
  // Reads the request line afresh: 1 while the module still asserts it, so
  // that the next receive asks for its next message at once; 0 for a port
  // whose start-up purge timed out.
  int messageWaiting();
  void sendBufferedTx();
  // One poll of the link: SpiReceiveResult; length is the ring's byte count
  // when a message is complete. A reply that has not begun 5 s after its
  // request word is MSG_TIMEOUT.
  int receive(int& length);
  // Copies the ring's bytes (at most SPI_PORT_RING_SIZE) to destination and
  // empties it; the count.
  int read(char* destination);

 private:
  // The module's next byte; 0xFF when the device has none now. A device
  // that fails or ends loses the module: deviceLost.
  uint8_t readByte();
  // Ends spirel with SPIREL_EXIT_MODULE_LOST, saying why on standard error:
  // the one place where a module's failed device is dealt with.
  [[noreturn]] void deviceLost(int error);
  // sendByte without its log line.
  void writeTxByte(uint8_t value);
  void enterReadPending();
  // The read of an awaited reply found nothing: MSG_TIMEOUT once the reply
  // is overdue, else SPI_RX_NO_MESSAGE with the next read due in
  // kReplyReadGapMs.
  int replyNotBegun();
  // Gives up waiting for a read answer that is overdue (logged).
  void dropOverdueRead();
  // Writes every byte; false (logged) when the device refuses.
  bool writeDevice(const uint8_t* data, int n);
  int txPending() const;
  void logBytes(const char* prefix, const uint8_t* data, int n);

  // The purge, one attempt after another while the request line is high:
  // each sends the request word and reads the module's reply, up to its
  // terminator, or gives up on it after kReplyReads reads 1 ms apart.
  void beginPurge();
  // Takes the purge's steps that need no wait: true once the purge has
  // ended, false while a request word waits for its reply (read again
  // 1 ms later).
  bool advancePurge();
  // 1 done, 0 timed out.
  int endPurge();
  // Reads and logs the rest of the message the byte begins.
  void discardMessage(uint8_t first);
  // Begins the restart's next attempt, or ends the restart.
  int nextRestartAttempt();
  // Goes on with the restart's purge; the pause once it has ended.
  int purgeForRestart();

  struct Purge {
    int counter = 0;  // counted down before each attempt
    int level = 0;    // the request line as last read
    bool awaitingReply = false;
    int reads = 0;  // reads of the reply made in this attempt
  } purge_;
  enum RestartStep : uint8_t { kNotRestarting, kPurging, kPausing };
  RestartStep restartStep_ = kNotRestarting;
  int restartCounter_ = 0;  // counted down before each attempt
  long long restartStepDueMs_ = 0;
};

// Opens "/dev/spidev1.<index>", non-blocking, and purges the link; ends the
// process with status 1 when the device cannot be opened. Returns the
// descriptor.
int SPI_PORT_Init(SpirelPort& port, int index);
void SPI_PORT_InitRequest(int index);
// 1 when the module's request line is high; 0 for a module without one.
int SPI_PORT_ReadRequest(int index);
void SPI_PORT_DelayMs(int n);

// The device and clock the ports use. Tests and fuzz targets replace them;
// every member must be set. SPI_PORT_SetIo(nullptr) restores the device's.
struct SpiPortIo {
  ssize_t (*read)(int fd, void* buffer, size_t n);
  ssize_t (*write)(int fd, const void* buffer, size_t n);
  void (*delayMs)(int n);
  int (*readRequest)(int index);
  long long (*nowMs)();  // a monotonic clock
};
void SPI_PORT_SetIo(const SpiPortIo* io);
