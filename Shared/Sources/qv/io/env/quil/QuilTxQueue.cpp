/*
 * Keeps one FIFO of copied requests per bus device and sends from it when a transaction with that
 * device ends. The Queue functions build a record and Push appends it; a session-cleared message
 * reaches topHndlr, which has SendNext take out the oldest record and pass it to the engine call
 * for its kind. One release sends at most one record, and the end of a later transaction brings
 * the next. The FIFOs are static state shared by the whole process, not part of a machine object.
 */
#include "QuilTxQueue.h"

#include <cstring>
#include <deque>
#include <map>

#include "QuilEvents.h"
#include "QuilGet.h"
#include "QuilResult.h"
#include "QuilSet.h"
#include "QuilTransaction.h"
#include "StateMachineMgr.h"
#include "dbstrm.h"

namespace {

// One byte per part, so different devices never share a key: 1:2:108 gives 0x01026C. The order
// differs from the packed peer that the engine's end hook receives.
uint32_t deviceKey(const QuilAddress& address) {
  return static_cast<uint32_t>(address.controller) << 16 |
         static_cast<uint32_t>(address.zone) << 8 | address.keypad;
}

// Present only while its FIFO holds records; lives until the program ends.
std::map<uint32_t, std::deque<QuilTxRecord>>& pending() {
  // Created at the first use, so no order of static initialization matters.
  static std::map<uint32_t, std::deque<QuilTxRecord>> queues;
  return queues;
}

QuilTxRecord newRecord(const QuilPathPair& paths, uint8_t port, const QuilAddress& address,
                       uint8_t kind) {
  // Zeroed first, so the fields a kind does not use, such as a GET's data and length, are 0. The
  // paths are copied because the caller's may be gone when the record is sent.
  QuilTxRecord record{};
  record.targetPath = *paths.target;
  record.sourcePath = *paths.source;
  record.address = address;
  record.port = port;
  record.kind = kind;
  return record;
}

// The local variable's value, read now through the engine's objects.
int readValue(const PATH& source, QuilTxRecord& record) {
  QuilHandler cursor{};
  if (QUILOBJ_ParsePath(&cursor, &source) != QUIL_OK) return QuilTxQueue::kBadPath;
  if (QUILOBJ_Resolve(&cursor) != QUILOBJ_FOUND) return QuilTxQueue::kNoValue;
  uint16_t size = QUILOBJ_Size(&cursor);
  // Tested before the loop, which would otherwise write past data: 256 bytes fit, 257 are refused.
  if (size > QuilTxRecord::kDataSize) return QuilTxQueue::kTooLong;
  // Reads one byte per call, moving DataOffset along. A failure part way leaves the record half
  // filled, and QueueSet then returns without queueing it.
  for (uint16_t offset = 0; offset < size; ++offset) {
    cursor.DataOffset = offset;
    cursor.length = 1;
    if (QUILOBJ_Get(&cursor, &record.data[offset]) != QUIL_OK) return QuilTxQueue::kReadFailed;
  }
  record.length = size;
  return QuilTxQueue::kQueued;
}

void send(const QuilTxRecord& record) {
  // Points into the record, which SendNext keeps as a local copy until the engine call returns.
  const QuilPathPair paths = {&record.targetPath, &record.sourcePath};
  switch (record.kind) {
    case QuilTxRecord::kGet:
      QUILTX_SendGet(paths, record.port, record.address);
      break;
    case QuilTxRecord::kEvent:
      QUILEVENT_SendTo(&paths, &record.event, record.flag != 0 ? 1 : 0, record.port,
                       &record.address);
      break;
    case QuilTxRecord::kSet:
      QUILSET_SendTo(&paths, record.data, record.length, &record.address, record.port);
      break;
    default:  // dropped
      break;
  }
}

}  // namespace

uint8_t QUILTX_SendGet(const QuilPathPair& paths, uint8_t port, const QuilAddress& address) {
  const uint16_t kAnyArgument = 0xFFFF;
  return QUILGET_Send(QUILGET_ANSWER_SET, &paths, kAnyArgument, port, &address);
}

QuilTxQueue::QuilTxQueue() : StateMachine(kName, &QuilTxQueue::topHndlr, 0) {}

QuilTxQueue::~QuilTxQueue() {}

void QuilTxQueue::init() {
  // Under this name the bus I/O finds the machine to post session-cleared messages to.
  theStateMachineMgr().add(name(), this);
  start();
}

int QuilTxQueue::QueueSet(const QuilPathPair& paths, uint8_t port, const QuilAddress& address,
                          uint8_t option, const uint8_t* data, uint16_t length) {
  QuilTxRecord record = newRecord(paths, port, address, QuilTxRecord::kSet);
  record.flag = option;
  if (data != nullptr) {
    // Cutting the value would send another one than the caller's.
    if (length > QuilTxRecord::kDataSize) return kTooLong;
    std::memcpy(record.data, data, length);
    record.length = length;
  } else {
    // The value is fixed now: a change of the variable while the request waits does not alter what
    // is sent.
    int result = readValue(record.sourcePath, record);
    if (result != kQueued) return result;
  }
  return Push(address, record);
}

int QuilTxQueue::QueueGet(const QuilPathPair& paths, uint8_t port, const QuilAddress& address) {
  return Push(address, newRecord(paths, port, address, QuilTxRecord::kGet));
}

int QuilTxQueue::QueueEvent(const QuilPathPair& paths, uint8_t port, const QuilAddress& address,
                            uint8_t noAck, const QuilEvent& event) {
  QuilTxRecord record = newRecord(paths, port, address, QuilTxRecord::kEvent);
  record.flag = noAck;
  record.event = event;
  return Push(address, record);
}

int QuilTxQueue::Push(const QuilAddress& address, const QuilTxRecord& record) {
  // Creates the FIFO for a device that has none. It cannot stay behind empty, as an empty one is
  // below the limit and gets the record.
  std::deque<QuilTxRecord>& fifo = pending()[deviceKey(address)];
  // With 64 records waiting the 65th is refused; the waiting ones keep their places.
  if (fifo.size() >= kMaxPerDevice) {
    cerror << "QuilTxQueue::Push(): " << kMaxPerDevice << " requests already wait for device "
           << static_cast<int>(address.controller) << ":" << static_cast<int>(address.zone) << ":"
           << static_cast<int>(address.keypad) << ", request of type "
           << static_cast<int>(record.kind) << " refused" << std::endl;
    return kFull;
  }
  fifo.push_back(record);
  return kQueued;
}

void QuilTxQueue::SendNext(const QuilAddress& address) {
  auto found = pending().find(deviceKey(address));
  if (found == pending().end()) return;
  std::deque<QuilTxRecord>& fifo = found->second;
  if (!fifo.empty()) {
    // Another transaction with the device may have opened since the release was reported; the
    // record then stays at the front.
    if (QUILXACT_Busy(&address) != QUIL_XACT_NONE) return;  // the next release tries again
    // A copy, because pop_front destroys the original. After the erase below neither fifo nor
    // found may be used.
    QuilTxRecord record = fifo.front();
    fifo.pop_front();
    if (fifo.empty()) pending().erase(found);
    // Sending polls the bus, which may queue more for this device: the
    // record has left the FIFO before.
    send(record);
    return;
  }
  pending().erase(found);
}

void QuilTxQueue::DropAll() { pending().clear(); }

std::size_t QuilTxQueue::Pending(const QuilAddress& address) {
  auto found = pending().find(deviceKey(address));
  return found == pending().end() ? 0 : found->second.size();
}

const Msg* QuilTxQueue::topHndlr(const Msg* msg) {
  // START goes back to the caller unhandled; for other messages the result is nullptr, whether or
  // not they caused a send.
  if (msg->event == Msg::START) return msg;
  if (msg->event == kSessionCleared) {
    // Undoes the packing of OnTransactionEnd: d1 = 620, d2 = 1 is device 1:2:108.
    const QuilAddress device = {static_cast<uint8_t>(msg->d2 & 0xFF),
                                static_cast<uint8_t>((msg->d1 >> 8) & 0xFF),
                                static_cast<uint8_t>(msg->d1 & 0xFF)};
    SendNext(device);
  }
  return nullptr;
}
