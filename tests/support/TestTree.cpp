/*
 * Builds a constant object tree of many QUILTYPE kinds whose changeable values live in the statics
 * current and productName. The callbacks wired into the objects write set calls and event ids to
 * shared lists, and a recorded set returns whatever answer holds. reset() fills the values and
 * empties the lists, so it belongs before the first use and between tests; until it runs,
 * productName is empty.
 */
#include "TestTree.h"

#include <cstring>

namespace testtree {
namespace {

Values current;
std::vector<SetCall> calls;
std::vector<uint16_t> seenEvents;
uint8_t answer;
char productName[12];

uint8_t recordSet(QuilHandler* cursor, const uint8_t* data) {
  // Objects without a buffer hand over only the received segment.
  bool empty = cursor->data == nullptr && cursor->segmentLength == 0;
  // data[0] is not read for an empty segment without a buffer, which is recorded as 0. The call is
  // listed before answer is returned, so a set answered with an error is listed too.
  calls.push_back({QUILOBJ_RowOf(cursor), empty ? uint8_t{0} : data[0], data});
  return answer;
}

uint8_t refuseGet(QuilHandler*, uint8_t*) { return 255; }

uint8_t leafEvent(QuilHandler*, const QuilEvent* event) {
  // The list is shared with directoryFilter and construct, so it shows the order across the tree:
  // event 1 passing the root's filter and then reaching kByte gives 1, 1.
  seenEvents.push_back(event->id);
  return event->id == 1 ? 0 : 1;
}

// Consumes event 2 before the directory looks at it.
uint8_t directoryFilter(QuilHandler*, const QuilEvent* event) {
  seenEvents.push_back(event->id);
  return event->id == 2 ? 0 : 1;
}

uint8_t construct(QuilHandler*, const QuilEvent*) {
  // Marks a construct call among the event ids.
  seenEvents.push_back(1000);
  return 1;
}

uint16_t variableSize(QuilHandler*) { return current.variableSize; }

const QuilStringObj kProductName = {{QUILTYPE_StringObj, 0x28, 3}, 0, 268, 11, productName, nullptr};
const QuilConst8 kConst = {{QUILTYPE_Const8, 0x08, 1}, 195, 20, nullptr};
// Has no storage of its own: refuseGet answers a get with 255 and leaves the output buffer
// untouched.
const QuilUInt8Param kRefusing = {{QUILTYPE_UInt8Param, 0x40, 1}, 255, 0, 7, nullptr, refuseGet, recordSet, nullptr};
const QuilStringObj kShortText = {{QUILTYPE_StringObj, 0x00, 3}, 0, 12, 5, current.shortText, leafEvent};
const QuilObject* const kInfoChildren[] = {&kProductName, &kConst, &kRefusing, &kShortText};
// The number before the child list is the last index, not the count: 3 for these four, 1 for
// kRow's two, 13 for the root's fourteen.
const QuilDirectory kInfo = {{QUILTYPE_Directory, 0x41, 0}, 3, kInfoChildren, 344, nullptr, nullptr, nullptr};

const QuilUInt8Param kByte = {{QUILTYPE_UInt8Param, 0x40, 1}, 200, 10, 394, &current.u8, nullptr, recordSet, leafEvent};

const QuilUInt8Param kColumn8 = {{QUILTYPE_UInt8ParamTblRowCached, 0x40, 1}, 50, 0, 5, current.column8,
                                 nullptr, recordSet, nullptr};
const QuilUInt16ParamTableRow kColumn16 = {{QUILTYPE_UInt16ParamTableRow, 0x40, 2}, 1000, 0, current.column16,
                                           nullptr, nullptr, nullptr};
const QuilObject* const kRowChildren[] = {&kColumn8, &kColumn16};
const QuilDirectory kRow = {{QUILTYPE_Directory, 0x41, 0}, 1, kRowChildren, 0, nullptr, nullptr, nullptr};
const QuilObject* const kArrayRow[] = {&kRow};
const QuilDirectory kTable = {{QUILTYPE_Array, 0x41, 11}, 2, kArrayRow, 0, nullptr, nullptr, nullptr};

const QuilUInt16Param kWord = {{QUILTYPE_UInt16Param, 0x40, 2}, 60000, 100, 16, &current.u16, nullptr, recordSet, nullptr};
const QuilUInt32Param kLong = {{QUILTYPE_UInt32Param, 0x40, 60}, 4000000000u, 0, 32, &current.u32, nullptr, nullptr, nullptr};
const QuilSetFunct kFunct = {{QUILTYPE_SetFunct, 0x00, 15}, 27, 8, current.funct, nullptr, recordSet, nullptr, nullptr};
// Points to the same u8 as kByte, so a change to it shows in both.
const QuilUInt8Param kParams = {{QUILTYPE_UInt8Param, 0x42, 1}, 255, 0, 0, &current.u8, nullptr, nullptr, nullptr};
const QuilSetFunctObj kFunctObj = {{QUILTYPE_SetFunctObj, 0x00, 15}, "Temp0", 4, current.functObj,
                                   nullptr, recordSet, nullptr, nullptr};
const QuilSetFunctVariableSize kVariable = {{QUILTYPE_SetFunctVariableSize, 0x20, 3}, 106, 16, current.variable,
                                            nullptr, nullptr, nullptr, variableSize};
const QuilConst16 kConst16 = {{QUILTYPE_Const16, 0x08, 2}, {0x34, 0x12}};
const QuilConst8 kNoRecord = {{7, 0x00, 9}, 0, 1, nullptr};
const QuilConst8 kOutOfRange = {{200, 0x00, 9}, 0, 1, nullptr};

// The position is the index beneath the root: kWord is 3, the null pointer 10, kOutOfRange 13. An
// insertion shifts the later ones and needs the 13 in kRoot raised.
const QuilObject* const kRootChildren[] = {&kInfo,  &kByte,     &kTable,    &kWord,
                                           &kLong,  &kFunct,    &kParams,   &kFunctObj,
                                           &kVariable, &kConst16, nullptr,  &QUILOBJ_NullObject,
                                           &kNoRecord, &kOutOfRange};
const QuilDirectory kRoot = {{QUILTYPE_Directory, 0x41, 0}, 13, kRootChildren, 364, directoryFilter, construct, nullptr};

}  // namespace

const QuilObject* root() { return &kRoot; }
Values& values() { return current; }
std::vector<SetCall>& setCalls() { return calls; }
uint8_t& setResult() { return answer; }
std::vector<uint16_t>& events() { return seenEvents; }

void reset() {
  // Assigned in place, so the objects' pointers into current stay valid.
  current = Values{};
  current.u8 = 50;
  current.u16 = 1000;
  current.u32 = 70000;
  std::strcpy(current.shortText, "abc");
  std::strcpy(productName, "Orvalin-N6");
  current.variableSize = 4;
  calls.clear();
  seenEvents.clear();
  answer = 0;
}

}  // namespace testtree
