// Records are constant; the values behind them live in the control
// interfaces and behind the hooks of 6.3.1.
#include "ExtInterfaceObjects.h"

#include "ControlInterfaces.h"
#include "Ext631Hooks.h"

namespace {

constexpr uint8_t kDirectory = QUILOBJ_FLAG_CHILDREN;
constexpr uint8_t kReadOnly = QUILOBJ_FLAG_READ_ONLY;
constexpr uint8_t kByteRender = 1;
constexpr uint8_t kWordRender = 60;
constexpr uint32_t kWordMax = 0xFFFFFFFF;

// highest is the index of the last slot in children, not a count: a table of four entries passes
// 3. It must change together with the table, since nothing here ties the two.
#define DIRECTORY(name, highest, children, nameId) \
  const QuilDirectory name = {{QUILTYPE_Directory, kDirectory, 0}, highest, children, nameId, \
                              nullptr, nullptr, nullptr}

// ---- 6.0: flag ----------------------------------------------------------------
const QuilUInt8Param k6_0 = {{QUILTYPE_UInt8Param, 0, kByteRender}, 1, 0, 573, nullptr,
                             QUILVAR_GetFlag, QUILVAR_SetFlag, nullptr};

// ---- 6.3.1: four values behind the hooks ----------------------------------------
const QuilUInt32Param k6_3_1_0 = {{QUILTYPE_UInt32Param, 0, kWordRender}, kWordMax, 0, 551,
                                  nullptr, EXT631_ReadWord0, EXT631_WriteWord0, nullptr};
// A read-only record pairs kReadOnly with a null set function, as k6_3_1_3 does too.
const QuilUInt32Param k6_3_1_1 = {{QUILTYPE_UInt32Param, kReadOnly, kWordRender}, kWordMax, 0, 555,
                                  nullptr, EXT631_ReadWord1, nullptr, nullptr};
const QuilUInt8Param k6_3_1_2 = {{QUILTYPE_UInt8Param, 0, kByteRender}, 255, 0, 550, nullptr,
                                 EXT631_ReadByte2, EXT631_WriteByte2, nullptr};
const QuilUInt8Param k6_3_1_3 = {{QUILTYPE_UInt8Param, kReadOnly, kByteRender}, 255, 0, 549,
                                 nullptr, EXT631_ReadByte3, nullptr, nullptr};
// The position in a children table is the last number of the object's path, so k6_3_1_2 must stay
// at index 2. Tables come after their records, and directories after their tables, because each
// takes the address of the one before.
const QuilObject* const k6_3_1Children[] = {&k6_3_1_0, &k6_3_1_1, &k6_3_1_2, &k6_3_1_3};
DIRECTORY(k6_3_1, 3, k6_3_1Children, 580);

// ---- 6.3.5: list browsing -----------------------------------------------------------
const QuilUInt8Param k6_3_5_0 = {{QUILTYPE_UInt8Param, 0, kByteRender}, 1, 0, 129, nullptr,
                                 nullptr, QUILVAR_SetFilterCmd, nullptr};

// One filter record and one directory record serve every instance n.
const QuilUInt32Param k6_3_5_1_n_0 = {{QUILTYPE_UInt32Param, 0, kWordRender}, kWordMax, 0, 583,
                                      nullptr, nullptr, QUILVAR_SetIndexFilter, nullptr};
// Slot 1 is empty although highest is 1, so 6.3.5.1.n.1 has no record.
const QuilObject* const k6_3_5_1_nChildren[] = {&k6_3_5_1_n_0, nullptr};
DIRECTORY(k6_3_5_1_n, 1, k6_3_5_1_nChildren, 582);
// Instances 0 to 7 and 15 exist, 8 to 14 are empty. As they all share one record, the record
// cannot tell which n was addressed; that has to come from the request. PROJQUILVAR_SetIndexFilter
// acts on 15 alone.
const QuilObject* const k6_3_5_1Children[] = {
    &k6_3_5_1_n, &k6_3_5_1_n, &k6_3_5_1_n, &k6_3_5_1_n, &k6_3_5_1_n, &k6_3_5_1_n,
    &k6_3_5_1_n, &k6_3_5_1_n, nullptr,     nullptr,     nullptr,     nullptr,
    nullptr,     nullptr,     nullptr,     &k6_3_5_1_n};
DIRECTORY(k6_3_5_1, 15, k6_3_5_1Children, 582);

// Reading this size also opens the way for one write of 6.3.5.2.15.1, which
// PROJQUILVAR_SetListAndGo otherwise refuses.
const QuilUInt32Param k6_3_5_2_15_0 = {{QUILTYPE_UInt32Param, 0, kWordRender}, kWordMax, 0, 302,
                                       nullptr, PROJQUILVAR_GetListSize, nullptr, nullptr};
// The request arrives in one or more segments; the set function always sees
// the whole 16 bytes.
uint8_t listRequest[16];
// The size comes from the buffer itself, so the two cannot drift apart. The parameters of
// PROJQUILVAR_SetListAndGo after instance add up to the same 16 bytes: 1 + 1 + 4 + 4 + 2 + 1 + 3.
const QuilSetFunct k6_3_5_2_15_1 = {{QUILTYPE_SetFunct, QUILOBJ_FLAG_RENDER, 3}, 587,
                                    sizeof(listRequest), listRequest, nullptr,
                                    QUILVAR_SetListAndGo, nullptr, nullptr};
const QuilObject* const k6_3_5_2_15Children[] = {&k6_3_5_2_15_0, &k6_3_5_2_15_1};
DIRECTORY(k6_3_5_2_15, 1, k6_3_5_2_15Children, 586);
// Only slot 15 is filled, the one instance that PROJQUILVAR_GetListSize and
// PROJQUILVAR_SetListAndGo accept.
const QuilObject* const k6_3_5_2Children[] = {nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, &k6_3_5_2_15};
DIRECTORY(k6_3_5_2, 15, k6_3_5_2Children, 585);

const QuilObject* const k6_3_5Children[] = {&k6_3_5_0, &k6_3_5_1, &k6_3_5_2};
DIRECTORY(k6_3_5, 2, k6_3_5Children, 581);

const QuilObject* const k6_3Children[] = {nullptr, &k6_3_1, nullptr, nullptr, nullptr, &k6_3_5};
DIRECTORY(k6_3, 5, k6_3Children, 304);

// Seven slots for a highest of 6; only 6.0 and 6.3 are present.
const QuilObject* const kRootChildren[] = {&k6_0, nullptr, nullptr, &k6_3, nullptr, nullptr,
                                           nullptr};

}  // namespace

// Stands outside the unnamed namespace because the header declares it for other files; the records
// above are reached through its pointers.
const QuilDirectory EXTINTERFACE_Root = {{QUILTYPE_Directory, kDirectory, 0}, 6, kRootChildren, 133,
                                         nullptr, nullptr, nullptr};
