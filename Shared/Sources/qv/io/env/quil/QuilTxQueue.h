// Requests to a bus device held back while the engine has a transaction open
// with that device, released one at a time, in arrival order per device, each
// time the engine reports that a transaction with the device ended (the bus
// I/O posts SESSION_CLEARED to this machine then). Records of different
// devices never wait for each other.
//
// A device whose transactions never end keeps its records; each device holds
// at most kMaxPerDevice of them, and further requests for it are refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilObject.h"
#include "StateMachine.h"

// A GET answered by SET, with the request argument 0xFFFF that the bus
// devices expect; the engine's result.
uint8_t QUILTX_SendGet(const QuilPathPair& paths, uint8_t port, const QuilAddress& address);

// One queued request, copied by value.
struct QuilTxRecord {
  enum Kind : uint8_t { kSet = 0, kGet = 1, kEvent = 5 };
  static constexpr uint16_t kDataSize = 256;

  PATH targetPath;     // the variable on the receiving device
  PATH sourcePath;     // the local variable (a SET's value comes from it)
  QuilAddress address;
  uint8_t port;
  uint8_t kind;
  uint8_t flag;        // SET: the caller's option byte; EVENT: non-zero = no acknowledgement
  QuilEvent event;
  uint8_t data[kDataSize];  // SET: the value
  uint16_t length;          // SET: bytes of data in use
};

class QuilTxQueue : public StateMachine {
 public:
  static constexpr const char* kName = "QuilTranmitQueue";
  // The engine's transaction-release notice, d1 = keypad | zone << 8,
  // d2 = controller.
  static constexpr int kSessionCleared = 466;
  static constexpr std::size_t kMaxPerDevice = 64;

  // Results of the builders and Push.
  enum Result : int {
    kQueued = 0,
    kNoValue = 1,     // the local variable does not exist
    kTooLong = 2,     // a value beyond the record's kDataSize bytes
    kFull = 3,        // the device already has kMaxPerDevice records
    kReadFailed = 6,  // the local variable refused a read
    kBadPath = 255,   // the local path is malformed
  };

  QuilTxQueue();
  ~QuilTxQueue() override;
  // Registers the machine under its name and starts it.
  void init() override;

  // SET of data (or, without data, of the local variable's value now) to the
  // device. Nothing is queued unless the result is kQueued.
  static int QueueSet(const QuilPathPair& paths, uint8_t port, const QuilAddress& address,
                      uint8_t option, const uint8_t* data, uint16_t length);
  static int QueueGet(const QuilPathPair& paths, uint8_t port, const QuilAddress& address);
  static int QueueEvent(const QuilPathPair& paths, uint8_t port, const QuilAddress& address,
                        uint8_t noAck, const QuilEvent& event);
  // Appends the record to the device's FIFO: kQueued or kFull.
  static int Push(const QuilAddress& address, const QuilTxRecord& record);
  // Sends the device's oldest record unless a transaction with it is open.
  static void SendNext(const QuilAddress& address);

  // Records waiting for the device.
  static std::size_t Pending(const QuilAddress& address);
  // Drops every device's records.
  static void DropAll();

  const Msg* topHndlr(const Msg* msg);
};
