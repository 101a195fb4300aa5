// Arbitrary bytes into the bus engine: a port's receiver (whose frames then
// run object operations named by their bodies), the object layer directly,
// and the address and hardware-address text parsers.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ErrorLog.h"
#include "QuilAddress.h"
#include "QuilNet.h"
#include "QuilObject.h"
#include "QuilPort.h"
#include "TestTree.h"

uint8_t ERROR_LogError(uint8_t) { return 0; }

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

bool setUp() {
  QUILPORT_Init();
  for (uint8_t type = 0; type < QUIL_MSG_TYPE_COUNT; ++type) QUILPORT_SetMsgHandler(type, onFrame);
  QUILADDR_SetFilterHook(acceptAll);
  QUILOBJ_SetRoot(testtree::root());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  (void)ready;
  if (size == 0) return 0;
  testtree::reset();
  uint8_t mode = data[0];
  ++data, --size;
  switch (mode % 3) {
    case 0: {
      uint8_t port = static_cast<uint8_t>((mode / 3) % (QUIL_PORT_COUNT + 1));
      for (size_t i = 0; i < size; ++i) QUILPORT_RxByte(port, data[i]);
      break;
    }
    case 1:
      runObjectCommands(data, size);
      break;
    default: {
      std::string text(reinterpret_cast<const char*>(data), size);
      QuilAddress address;
      QUILADDR_Parse(&address, text.c_str());
      char mac[QUIL_MAC_TEXT_SIZE];
      QUILNET_FormatMacAddress(text.c_str(), true, mac);
      break;
    }
  }
  return 0;
}
