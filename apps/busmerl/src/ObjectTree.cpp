// The static object tree. Records are constant; the few values behind them
// live in the variables below, in the board state and in the engine.
#include "ObjectTree.h"

#include "BoardGpio.h"
#include "QuilDisplay.h"
#include "QuilEngineObjects.h"
#include "QuilHooks.h"
#include "QuilNet.h"
#include "RunMode.h"

namespace {

// Flags used by the tree.
constexpr uint8_t DIR = 0x41;        // directory carried in the tree
// Equals DIR without its lowest bit.
constexpr uint8_t PARAM = 0x40;      // number carried in the tree
constexpr uint8_t READ_ONLY = 0x08;
// Combines 0x20 with READ_ONLY; object 1.1 uses 0x20 alone because its text can be set.
constexpr uint8_t TEXT = 0x28;       // read-only text sent by the render module

// Event handlers of the ordinary directories: the filter passes every event
// on; construct and destruct are accepted and do nothing.
uint8_t passEvent(QuilHandler*, const QuilEvent*) { return 1; }
// Returns 0 where passEvent returns 1, so swapping the two in a directory record changes whether
// its filter lets events through.
uint8_t ignoreEvent(QuilHandler*, const QuilEvent*) { return 0; }

uint8_t readAlways255(QuilHandler*, uint8_t* out) {
  *out = 255;
  return 0;
}
uint8_t readBoardId(QuilHandler*, uint8_t* out) {
  *out = BOARD_GetBoardId();
  return 0;
}

constexpr QuilObjectType kDirectory = QUILTYPE_Directory;

// The highest argument is the last valid child number, not the number of children, so the children
// array needs highest + 1 entries. A gap in the numbering is a null entry.
#define DIRECTORY(name, highest, children, nameId) \
  const QuilDirectory name = {{kDirectory, DIR, 0}, highest, children, nameId, passEvent, ignoreEvent, ignoreEvent}
// The children array holds a single row directory that stands for every row, whatever highest is.
// Rows therefore differ only in the values behind their columns, not in their records.
#define ARRAY(name, highest, row) \
  const QuilObject* const name##Row[] = {&row}; \
  const QuilDirectory name = {{QUILTYPE_Array, DIR, 11}, highest, name##Row, 0, passEvent, ignoreEvent, ignoreEvent}

// ---- 0: identity --------------------------------------------------------
char gProductName[12] = "Orvalin-N6";
// The length in each text record below includes the terminating zero: this text has 8 characters,
// so k0_1 gives 9. Change the length together with the text.
char gVersion[10] = "03.02.00";
char gBuildTime[10] = "17:51:31";
char gBuildDate[13] = "Nov 12 2015";
char gUnfilledText[21] = "";

const QuilStringObj k0_0 = {{QUILTYPE_StringObj, TEXT, 3}, 0, 268, 11, gProductName, nullptr};
const QuilStringObj k0_1 = {{QUILTYPE_StringObj, TEXT, 3}, 0, 388, 9, gVersion, nullptr};
const QuilStringObj k0_2 = {{QUILTYPE_StringObj, TEXT, 3}, 0, 49, 9, gBuildTime, nullptr};
const QuilStringObj k0_3 = {{QUILTYPE_StringObj, TEXT, 3}, 0, 48, 12, gBuildDate, nullptr};
const QuilConst8 k0_4 = {{QUILTYPE_Const8, READ_ONLY, 1}, 195, 20, nullptr};
const QuilConst8 k0_5 = {{QUILTYPE_Const8, READ_ONLY, 1}, 216, 0, nullptr};
const QuilConst8 k0_6 = {{QUILTYPE_Const8, READ_ONLY, 1}, 535, 2, nullptr};
const QuilConst8 k0_7 = {{QUILTYPE_Const8, READ_ONLY, 1}, 536, 79, nullptr};
// No variable stands behind this record; its value comes from the getter alone.
const QuilUInt8Param k0_10 = {{QUILTYPE_UInt8Param, PARAM, 1}, 255, 0, 0, nullptr,
                              readAlways255, nullptr, nullptr};
const QuilStringObj k0_15_0 = {{QUILTYPE_StringObj, TEXT, 3}, 0, 0, 20, gUnfilledText, nullptr};
const QuilObject* const k0_15Children[] = {&k0_15_0};
DIRECTORY(k0_15, 0, k0_15Children, 0);
const QuilUInt8Param k0_19 = {{QUILTYPE_UInt8Param, PARAM, 1}, 255, 0, 0, nullptr,
                              readBoardId, nullptr, nullptr};
// The position in the array is the object number, so k0_10 must stay at index 10 and k0_19 at
// index 19. Dropping a null would renumber every object after it.
const QuilObject* const k0Children[] = {
    &k0_0,  &k0_1,    &k0_2,    &k0_3,    &k0_4,    &k0_5,    &k0_6,
    &k0_7,  nullptr,  nullptr,  &k0_10,   nullptr,  nullptr,  nullptr,
    nullptr, &k0_15,  nullptr,  nullptr,  nullptr,  &k0_19};
DIRECTORY(k0, 19, k0Children, 344);

// ---- 1: run mode, display text, temporaries ------------------------------
const QuilSetFunct k1_0 = {{QUILTYPE_SetFunct, READ_ONLY, 15}, 282, 0, nullptr,
                           nullptr, nullptr, nullptr, RUNMODE_EventHandler};
// The display text lives in the engine's buffer: reads of 1.1 (and the SET
// the display sender sends from it) carry the text written last.
const QuilSetFunctVariableSize k1_1 = {{QUILTYPE_SetFunctVariableSize, 0x20, 3}, 106, 255,
                                       QUILDISPLAY_TextBuffer(), nullptr, QUILDISPLAY_TextSet,
                                       nullptr, QUILDISPLAY_TextSize};
// Pastes the number into the record's identifier and turns it into text for its name, so TEMP(3)
// defines k1_7_3 named "Temp3". The records have neither storage nor callbacks.
#define TEMP(n) \
  const QuilSetFunctObj k1_7_##n = {{QUILTYPE_SetFunctObj, 0x00, 15}, "Temp" #n, 0, nullptr, \
                                    nullptr, nullptr, nullptr, nullptr}
TEMP(0);
TEMP(1);
TEMP(2);
TEMP(3);
TEMP(4);
const QuilObject* const k1_7Children[] = {&k1_7_0, &k1_7_1, &k1_7_2, &k1_7_3, &k1_7_4};
// Events to the temporaries are not filtered here (they yield 1).
const QuilDirectory k1_7 = {{kDirectory, DIR, 0}, 4, k1_7Children, 0, nullptr, nullptr, nullptr};
const QuilObject* const k1Children[] = {&k1_0, &k1_1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, &k1_7};
DIRECTORY(k1, 7, k1Children, 324);

// ---- 2: events to the run mode --------------------------------------------
const QuilObject* const k2Children[] = {&k1_0};
// Shares the record k1_0 with directory 1, so 1.0 and 2.0 are the same object. Unlike the ordinary
// directories, its filter slot holds a handler that returns 0.
const QuilDirectory k2 = {{kDirectory, DIR, 0}, 0, k2Children, 0,
                          CONTROLLER_ObjectEvent, ignoreEvent, ignoreEvent};

// ---- 4: engine objects ----------------------------------------------------
uint8_t gPlainByte = 0;
uint8_t gIndexByte = 0;
uint8_t gExecuteByte = 0;
// With no getter, setter or filter, gPlainByte itself is the value. The install function sets it
// back to 0.
const QuilUInt8Param k4_0 = {{QUILTYPE_UInt8Param, PARAM, 1}, 255, 0, 394, &gPlainByte,
                             nullptr, nullptr, nullptr};
const QuilSetFunct k4_1 = {{QUILTYPE_SetFunct, 0x00, 1}, 27, 1, &gIndexByte,
                           QUILENGINE_IndexOpen, QUILENGINE_IndexSet, nullptr, nullptr};
const QuilUInt8Param k4_2 = {{QUILTYPE_UInt8Param, PARAM, 16}, 0, 0, 323, &gExecuteByte,
                             nullptr, nullptr, QUILENGINE_ExecuteFilter};
const QuilObject* const k4Children[] = {&k4_0, &k4_1, &k4_2};
DIRECTORY(k4, 2, k4Children, 269);

// ---- 6.0: presence --------------------------------------------------------
const QuilUInt8Param k6_0 = {{QUILTYPE_UInt8Param, PARAM, 1}, 1, 0, 573, nullptr,
                             QUILENGINE_PresenceGet, QUILENGINE_PresenceSet, nullptr};

// ---- 6.1.1: controller ----------------------------------------------------
#define CONTROLLER_PARAM(name, max, get, set) \
  const QuilUInt8Param name = {{QUILTYPE_UInt8Param, PARAM, 1}, max, 0, 0, nullptr, get, set, nullptr}
CONTROLLER_PARAM(k6_1_1_2, 1, nullptr, QUILHOOK_CtlSet3);
CONTROLLER_PARAM(k6_1_1_5, 11, nullptr, QUILHOOK_CtlSet6);
CONTROLLER_PARAM(k6_1_1_6, 5, QUILHOOK_CtlGet0, nullptr);
CONTROLLER_PARAM(k6_1_1_8, 1, nullptr, QUILHOOK_CtlSet8);
CONTROLLER_PARAM(k6_1_1_10, 255, nullptr, QUILHOOK_CtlSet11);
CONTROLLER_PARAM(k6_1_1_11, 255, nullptr, QUILHOOK_CtlSet12);
CONTROLLER_PARAM(k6_1_1_12, 8, nullptr, QUILHOOK_CtlSet13);
const QuilObject* const k6_1_1Children[] = {
    nullptr, nullptr, &k6_1_1_2, nullptr, nullptr, &k6_1_1_5, &k6_1_1_6,
    nullptr, &k6_1_1_8, nullptr, &k6_1_1_10, &k6_1_1_11, &k6_1_1_12};
DIRECTORY(k6_1_1, 12, k6_1_1Children, 0);

// ---- 6.1.3: the zone table (one zone) -------------------------------------
// Cached columns start at the state the audio hardware starts in, so a first
// write of another value reaches the hardware. Installing the tree puts them
// there (kZoneStart).
uint8_t gVolume[1];
uint8_t gTrim[1];
uint8_t gBass[1];
uint8_t gTreble[1];
uint8_t gBalance[1];
uint8_t gLoudness[1];
uint8_t gSourceMap[1];
uint8_t gLed[1];
uint8_t gMute[1];
uint8_t gOutputTrigger[1];
uint8_t gLineLevel[1];
uint8_t gColumn13[1];
uint8_t gAmpState[1];
struct ColumnStart {
  uint8_t* column;
  uint8_t value;
};
// Each start value must lie within the maximum of its column below; bass, treble and balance, for
// example, start at 10, the middle of 0 to 20. A new cached column needs an entry here too, or a
// repeated installation would keep its old value.
const ColumnStart kZoneStart[] = {
    {gVolume, 0},    {gTrim, 0},      {gBass, 10},   {gTreble, 10}, {gBalance, 10},
    {gLoudness, 0},  {gSourceMap, 0}, {gLed, 0},     {gMute, 1},    {gOutputTrigger, 0},
    {gLineLevel, 0}, {gColumn13, 0},  {gAmpState, 1}};
// Every zone column shares one setter hook and has no getter, so the column array is the only
// source this record gives for a read.
#define ZONE_COLUMN(name, max, column) \
  const QuilUInt8Param name = {{QUILTYPE_UInt8ParamTblRowCached, PARAM, 1}, max, 0, 0, column, \
                               nullptr, QUILHOOK_AudioSet, nullptr}
ZONE_COLUMN(kZoneVolume, 50, gVolume);
ZONE_COLUMN(kZoneTrim, 32, gTrim);
ZONE_COLUMN(kZoneBass, 20, gBass);
ZONE_COLUMN(kZoneTreble, 20, gTreble);
ZONE_COLUMN(kZoneBalance, 20, gBalance);
ZONE_COLUMN(kZoneLoudness, 1, gLoudness);
ZONE_COLUMN(kZoneSourceMap, 7, gSourceMap);
ZONE_COLUMN(kZoneLed, 4, gLed);
ZONE_COLUMN(kZoneMute, 2, gMute);
ZONE_COLUMN(kZoneOutputTrigger, 7, gOutputTrigger);
ZONE_COLUMN(kZoneLineLevel, 1, gLineLevel);
ZONE_COLUMN(kZoneColumn13, 7, gColumn13);
ZONE_COLUMN(kZoneAmpState, 1, gAmpState);
// The gaps at 9 and 11 keep the later columns on their numbers: line level is the eleventh column
// defined but sits at index 12. The last index, 14, must match the highest value given to
// kZoneRow.
const QuilObject* const kZoneColumns[] = {
    &kZoneVolume,   &kZoneTrim,  &kZoneBass, &kZoneTreble,        &kZoneBalance,
    &kZoneLoudness, &kZoneSourceMap, &kZoneLed, &kZoneMute,       nullptr,
    &kZoneOutputTrigger, nullptr, &kZoneLineLevel, &kZoneColumn13, &kZoneAmpState};
DIRECTORY(kZoneRow, 14, kZoneColumns, 0);
ARRAY(k6_1_3, 0, kZoneRow);

// The trailing nulls matter: the highest child is 7, so indexes 4 to 7 must exist although no
// objects are there.
const QuilObject* const k6_1Children[] = {nullptr, &k6_1_1, nullptr, &k6_1_3,
                                          nullptr, nullptr, nullptr, nullptr};
DIRECTORY(k6_1, 7, k6_1Children, 0);

// ---- 6.3.4: the input table -----------------------------------------------
const QuilUInt8Param kInputState = {{QUILTYPE_UInt8Param, PARAM, 1}, 1, 0, 0, nullptr,
                                    QUILHOOK_InpGet0, nullptr, nullptr};
// Has a setter hook only, while the state column above has a getter only: one switches sensing,
// the other reads the line.
const QuilUInt8Param kInputSensing = {{QUILTYPE_UInt8Param, PARAM, 1}, 1, 0, 0, nullptr,
                                      nullptr, QUILHOOK_InpSet2, nullptr};
const QuilUInt8Param kInputColumn4 = {{QUILTYPE_UInt8Param, PARAM, 1}, 1, 0, 0, nullptr,
                                      QUILHOOK_InpGet4, QUILHOOK_InpSet5, nullptr};
const QuilObject* const kInputColumns[] = {&kInputState, nullptr, &kInputSensing, nullptr,
                                           &kInputColumn4};
DIRECTORY(kInputRow, 4, kInputColumns, 0);
// Rows run from 0 to 7, eight in all, whereas the sensing functions number the inputs from 1 to 8.
ARRAY(k6_3_4, 7, kInputRow);
const QuilObject* const k6_3Children[] = {nullptr, nullptr, nullptr, nullptr, &k6_3_4, nullptr};
DIRECTORY(k6_3, 5, k6_3Children, 304);

// ---- 6.6: ports and network -----------------------------------------------
uint8_t gPortColumn1[6];
uint8_t gPortColumn2[6];
uint8_t gPortColumn3[6];
// The text has no buffer in this record: the hook supplies it, with QUIL_PORT_NAME_SIZE as the
// record's size.
const QuilSetFunct kPortName = {{QUILTYPE_SetFunct, TEXT, 3}, 96, QUIL_PORT_NAME_SIZE, nullptr,
                                nullptr, nullptr, QUILHOOK_SysGetPortName, nullptr};
const QuilUInt8Param kPortColumn1 = {{QUILTYPE_UInt8ParamTblRowCached, PARAM, 1}, 4, 0, 0,
                                     gPortColumn1, QUILHOOK_SysGet1, nullptr, nullptr};
const QuilUInt8Param kPortColumn2 = {{QUILTYPE_UInt8ParamTblRowCached, PARAM, 1}, 6, 0, 0,
                                     gPortColumn2, QUILHOOK_SysGet4, QUILHOOK_SysSet6, nullptr};
// The speed is column 3 and is cached in gPortColumn3; the hook numbers again follow neither.
const QuilUInt8Param kPortSpeed = {{QUILTYPE_UInt8ParamTblRowCached, PARAM, 1}, 7, 0, 0,
                                   gPortColumn3, QUILHOOK_SysGet0, QUILHOOK_SysSet5, nullptr};
// This column is two bytes wide, so it needs the 16-bit record type and a size of 2, unlike its
// neighbours.
const QuilUInt16ParamTableRow kPortWord = {{QUILTYPE_UInt16ParamTableRow, PARAM, 2}, 65535, 0,
                                           nullptr, QUILHOOK_SysGetPortWord, nullptr, nullptr};
const QuilObject* const kPortColumns[] = {&kPortName, &kPortColumn1, &kPortColumn2, &kPortSpeed,
                                          &kPortWord};
DIRECTORY(kPortRow, 4, kPortColumns, 0);
ARRAY(k6_6_0, 5, kPortRow);

uint8_t gMacText[QUIL_MAC_TEXT_SIZE];
const QuilUInt8Param k6_6_1_1_0 = {{QUILTYPE_UInt8Param, PARAM, 1}, 2, 0, 0, nullptr,
                                   QUILHOOK_NetGet0, QUILHOOK_NetSet2, nullptr};
const QuilUInt8Param k6_6_1_1_1 = {{QUILTYPE_UInt8Param, PARAM, 1}, 255, 0, 0, nullptr,
                                   QUILHOOK_NetGet1, nullptr, nullptr};
const QuilSetFunct k6_6_1_1_2 = {{QUILTYPE_SetFunct, TEXT, 3}, 0, QUIL_MAC_TEXT_SIZE, gMacText,
                                 nullptr, QUILHOOK_NetSet4, QUILNET_GetMacAddress, nullptr};
const QuilSetFunct k6_6_1_1_3 = {{QUILTYPE_SetFunct, 0x00, 15}, 0, 4, nullptr,
                                 nullptr, QUILHOOK_NetSet3, nullptr, nullptr};
const QuilObject* const k6_6_1_1Children[] = {&k6_6_1_1_0, &k6_6_1_1_1, &k6_6_1_1_2,
                                              &k6_6_1_1_3};
DIRECTORY(k6_6_1_1, 3, k6_6_1_1Children, 0);
// Index 0 is empty so that the network directory answers as 6.6.1.1.
const QuilObject* const k6_6_1Children[] = {nullptr, &k6_6_1_1};
DIRECTORY(k6_6_1, 1, k6_6_1Children, 0);

const QuilUInt8Param k6_6_2 = {{QUILTYPE_UInt8Param, PARAM, 1}, 1, 0, 0, nullptr,
                               QUILENGINE_NotifyGet, QUILENGINE_NotifySet, nullptr};
const QuilUInt8Param k6_6_3 = {{QUILTYPE_UInt8Param, PARAM, 1}, 1, 0, 0, nullptr,
                               QUILENGINE_TestFlagGet, QUILENGINE_TestFlagSet, nullptr};
const QuilObject* const k6_6Children[] = {&k6_6_0, &k6_6_1, &k6_6_2, &k6_6_3,
                                          nullptr, nullptr, nullptr};
DIRECTORY(k6_6, 6, k6_6Children, 0);

const QuilObject* const k6Children[] = {&k6_0, &k6_1, nullptr, &k6_3, nullptr, nullptr, &k6_6};
DIRECTORY(k6, 6, k6Children, 133);

// ---- root -------------------------------------------------------------------
const QuilObject* const kRootChildren[] = {&k0, &k1, &k2, nullptr, &k4, nullptr, &k6};
DIRECTORY(kRoot, 6, kRootChildren, 364);

}  // namespace

const QuilObject* CONTROLLER_ObjectTreeRoot() { return &kRoot; }

// Serves both as the filter of directory 2 and as the engine's object-event handler, so a change
// here affects both.
uint8_t CONTROLLER_ObjectEvent(QuilHandler*, const QuilEvent*) { return 0; }

void CONTROLLER_InstallObjectTree() {
  // The values are set before the root is installed, so the tree never becomes reachable through
  // this call with old ones. Calling it again discards the cached zone values, but leaves the port
  // columns and the address text as they are.
  for (const ColumnStart& start : kZoneStart) start.column[0] = start.value;
  gPlainByte = 0;
  gIndexByte = 0;
  gExecuteByte = 0;
  QUILOBJ_SetRoot(&kRoot);
  QUILOBJ_SetObjectEventHandler(CONTROLLER_ObjectEvent);
}
