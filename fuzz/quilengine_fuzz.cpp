// Arbitrary bytes into the bus engine: a port's receiver, a byte or a block
// at a time (whose frames then run object operations named by their bodies),
// the object layer directly, the address and hardware-address text parsers,
// and message bodies: the body decoders of SET, GET, ACK, EVENT and RENDER on
// the bytes as they are, then the same bytes as the body of one frame through
// the engine's own message receivers, with the time-outs run afterwards.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QuilAck.h"
#include "QuilAddress.h"
#include "QuilEngine.h"
#include "QuilEvents.h"
#include "QuilGet.h"
#include "QuilMessage.h"
#include "QuilNet.h"
#include "QuilObject.h"
#include "QuilPort.h"
#include "QuilSet.h"
#include "QuilTransaction.h"
#include "TestTree.h"
#include "Timer.h"
#include "WireTestKit.h"

namespace {

// Reads commands {count, ids..., op, offset, length, data...} and runs them
// on the test tree. Every buffer handed to the engine has exactly the size
// the command gives it, so any access past it is caught.
void runObjectCommands(const uint8_t* p, size_t n) {
  while (n >= 4) {
    PATH path{};
    path.NumLevels = p[0];
    size_t ids = path.NumLevels < PATH_MAX_LEVELS ? path.NumLevels : PATH_MAX_LEVELS;
    ++p, --n;
    if (ids > n) return;
    std::memcpy(path.levels, p, ids);
    p += ids, n -= ids;
    if (n < 3) return;
    uint8_t op = p[0];
    uint8_t offset = p[1];
    uint8_t length = p[2];
    p += 3, n -= 3;
    size_t available = length < n ? length : n;
    std::vector<uint8_t> data(p, p + available);
    p += available, n -= available;

    QuilHandler cursor{};
    if (QUILOBJ_ParsePath(&cursor, &path) != 0) continue;
    if (QUILOBJ_Resolve(&cursor) != 0) continue;
    cursor.DataOffset = offset;
    switch (op % 8) {
      case 0:
        cursor.segmentLength = static_cast<uint16_t>(data.size());
        QUILOBJ_Set(&cursor, data.data());
        break;
      case 1: {
        cursor.length = length;
        std::vector<uint8_t> out(length);
        QUILOBJ_Get(&cursor, out.data());
        break;
      }
      case 2: {
        int16_t delta = data.size() >= 2 ? static_cast<int16_t>(data[0] | data[1] << 8) : 1;
        QUILOBJ_Adjust(&cursor, delta);
        break;
      }
      case 3: {
        QuilEvent event = {static_cast<uint16_t>(length + 100), offset, 0};
        QUILOBJ_Event(&cursor, &event);
        break;
      }
      case 4: {
        int16_t number;
        QUILOBJ_GetNumber(&cursor, &number);
        uint16_t nameId;
        QUILOBJ_NameId(&cursor, &nameId);
        uint8_t nameLength;
        QUILOBJ_NameLength(&cursor, &nameLength);
        break;
      }
      case 5: {
        // A byte-at-a-time read of the whole value, as a GET answer makes it.
        uint16_t size = QUILOBJ_Size(&cursor);
        for (uint16_t i = 0; i < size; ++i) {
          cursor.DataOffset = i;
          cursor.length = 1;
          uint8_t byte;
          if (QUILOBJ_Get(&cursor, &byte) == 255) break;
        }
        break;
      }
      case 6:
        QUILOBJ_Min(&cursor);
        QUILOBJ_Max(&cursor);
        QUILOBJ_RenderType(&cursor);
        QUILOBJ_Flags(&cursor);
        break;
      default: {
        uint16_t row;
        cursor.level = offset;
        QUILOBJ_Child(&cursor, &row);
        break;
      }
    }
  }
}

// Frames for this program run the commands in their body.
void onFrame(QuilPortRx* rx) {
  const uint8_t* body = QUILMSG_ParseHeader(rx);
  if (body == nullptr) return;
  size_t length = static_cast<size_t>(rx->last + 1 - body);
  std::vector<uint8_t> copy(body, body + length);
  runObjectCommands(copy.data(), copy.size());
}

uint8_t acceptAll(const QuilAddress*, uint8_t) { return 1; }

constexpr QuilAddress kOwn = {0, 0, 116};
constexpr QuilAddress kPeer = {1, 2, 3};

void installCommandHandlers() {
  QUILPORT_Init();
  for (uint8_t type = 0; type < QUIL_MSG_TYPE_COUNT; ++type) QUILPORT_SetMsgHandler(type, onFrame);
}

// The message layer as the programs set it up; every send succeeds.
uint8_t sendNowhere(uint8_t, const uint8_t*, uint16_t) { return 1; }
void installMessageHandlers() {
  QUILENGINE_Init(nullptr);
  for (uint8_t port = 0; port < QUIL_PORT_COUNT; ++port) QUILPORT_SetSendFn(port, sendNowhere);
}

bool setUp() {
  TIMER_Init();
  QUILADDR_SetOwnAddress(&kOwn);
  QUILOBJ_SetRoot(testtree::root());
  return true;
}

// Each decoder on an exact copy, so any read past the body is caught.
void decodeBodies(const uint8_t* data, size_t size) {
  uint16_t length = static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size);
  std::vector<uint8_t> body(data, data + length);
  QuilSetBody set;
  QuilGetBody get;
  QuilAckBody ack;
  QuilEventBody event;
  QuilRenderBody render;
  QUILMSG_DecodeSet(body.data(), length, &set);
  QUILMSG_DecodeGet(body.data(), length, &get);
  QUILMSG_DecodeAck(body.data(), length, &ack);
  QUILMSG_DecodeEvent(body.data(), length, &event);
  QUILMSG_DecodeRender(body.data(), length, &render);
}

// {flags, body...}: the low three bits pick the message type, bit 3 the
// frame's target (own address or a special one), bit 4 switches acknowledged
// transactions off, bit 5 routes events into objects, bit 6 runs the
// time-outs to their end.
void receiveMessage(const uint8_t* data, size_t size) {
  if (size == 0) return;
  uint8_t flags = data[0];
  ++data, --size;
  decodeBodies(data, size);

  TIMER_Init();
  installMessageHandlers();
  QUILADDR_SetFilterHook(acceptAll);
  QUILXACT_SetRetries(flags & 0x10 ? 0 : 2);
  QUILEVENT_SetObjectRouting(flags & 0x20 ? 1 : 0);
  const QuilAddress special = {0, 0, 0x7D};
  const QuilAddress& target = flags & 0x08 ? special : kOwn;
  const Bytes body(data, data + size);
  for (uint8_t byte : encodeFrame(target, kPeer, static_cast<uint8_t>(flags & 0x07), body)) QUILPORT_RxByte(1, byte);
  if (flags & 0x40) {
    for (int tick = 0; tick < 200; ++tick) {
      TIMER_Tick();
      TIMER_MainTimerUpdate();
    }
  }
  QUILXACT_Init();
}

// Block lengths for the block receiver: short ones that cut escape pairs and
// frames anywhere, ones around the receive buffer's size, and a whole read.
constexpr uint16_t kRx = QUIL_RX_BUFFER_SIZE;
constexpr uint16_t kBlockSizes[8] = {2, 3, 7, 64, kRx - 1, kRx, kRx + 1, QUIL_POLL_BYTES_MAX};

void receiveInBlocks(uint8_t port, const uint8_t* data, size_t size, uint16_t blockSize) {
  for (size_t at = 0; at < size; at += blockSize) {
    const size_t count = size - at < blockSize ? size - at : blockSize;
    // Each block its own allocation of exactly its size, so a read past it is caught.
    const std::vector<uint8_t> block(data + at, data + at + count);
    QUILPORT_RxBytes(port, block.data(), static_cast<uint16_t>(count));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  (void)ready;
  if (size == 0) return 0;
  testtree::reset();
  uint8_t mode = data[0];
  ++data, --size;
  switch (mode % 4) {
    case 0: {
      installCommandHandlers();
      QUILADDR_SetFilterHook(acceptAll);
      uint8_t port = static_cast<uint8_t>((mode / 4) % (QUIL_PORT_COUNT + 1));
      if (mode & 0x80) {
        receiveInBlocks(port, data, size, kBlockSizes[(mode >> 4) & 7]);
      } else {
        for (size_t i = 0; i < size; ++i) QUILPORT_RxByte(port, data[i]);
      }
      break;
    }
    case 1:
      runObjectCommands(data, size);
      break;
    case 2: {
      std::string text(reinterpret_cast<const char*>(data), size);
      QuilAddress address;
      QUILADDR_Parse(&address, text.c_str());
      char mac[QUIL_MAC_TEXT_SIZE];
      QUILNET_FormatMacAddress(text.c_str(), true, mac);
      break;
    }
    default:
      receiveMessage(data, size);
      break;
  }
  return 0;
}
