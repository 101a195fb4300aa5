// Hook tables and hardware operations: refusing defaults, forwarding of rows
// and values once a program installs its tables.
#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestSupport.h"
#include "QuilHooks.h"
#include "QuilObject.h"

namespace {

// Objects wired like the controller's tree: a cached audio column
// 6.1.3.row.column, a controller setting, a system column with a get hook.
uint8_t audioColumn[2];
// One descriptor serves all audio columns: the hook picks its table entry from the last path id
// and passes on the row before it. The limit of 255 lets any byte through to the hook.
const QuilUInt8Param kAudio = {{QUILTYPE_UInt8ParamTblRowCached, 0x40, 1}, 255, 0, 0, audioColumn,
                               nullptr, QUILHOOK_AudioSet, nullptr};
// The range allows 0 and 1, so a refusal of either comes from the hook.
const QuilUInt8Param kStatusLine = {{QUILTYPE_UInt8Param, 0x40, 1}, 1, 0, 0, nullptr, nullptr, QUILHOOK_CtlSet8, nullptr};
const QuilUInt8Param kControllerId = {{QUILTYPE_UInt8Param, 0x40, 1}, 5, 0, 0, nullptr, QUILHOOK_CtlGet0, nullptr, nullptr};
uint8_t speedColumn[6];
// One cell per row for six rows; the get hook's answer is stored in the row's cell as well.
const QuilUInt8Param kSpeed = {{QUILTYPE_UInt8ParamTblRowCached, 0x40, 1}, 7, 0, 0, speedColumn,
                               QUILHOOK_SysGet0, QUILHOOK_SysSet5, nullptr};
// There is no buffer behind this object, so its 37 bytes come entirely from the get hook.
const QuilSetFunct kPortName = {{QUILTYPE_SetFunct, 0x28, 3}, 96, 37, nullptr, nullptr, nullptr,
                                QUILHOOK_SysGetPortName, nullptr};
const QuilUInt16ParamTableRow kPortWord = {{QUILTYPE_UInt16ParamTableRow, 0x40, 2}, 65535, 0, nullptr,
                                           QUILHOOK_SysGetPortWord, nullptr, nullptr};
uint8_t addressBuffer[4];
const QuilSetFunct kNetAddress = {{QUILTYPE_SetFunct, 0x00, 15}, 0, 4, addressBuffer, nullptr,
                                  QUILHOOK_NetSet3, nullptr, nullptr};
// Declares room for 18 bytes, although the hook behind it takes 6; the length check for those 6
// therefore has to be made in the set handler.
const QuilSetFunct kNetMac = {{QUILTYPE_SetFunct, 0x00, 15}, 0, 18, nullptr, nullptr, QUILHOOK_NetSet4, nullptr, nullptr};

// Opens object with the PATH ids (the hooks take row and column from them).
QuilHandler openAt(const QuilObject* object, std::initializer_list<uint8_t> ids) {
  // The object is given directly and not looked up by path, so a test can use ids that no real
  // tree would contain.
  QuilHandler cursor{};
  cursor.path = pathOf(ids);
  EXPECT_EQ(QUILOBJ_OpenObject(&cursor, object), 0);
  return cursor;
}

// Sets length and offset again on each call, because the tests reuse one cursor for several
// writes.
uint8_t setByte(QuilHandler& cursor, uint8_t value) {
  cursor.segmentLength = 1;
  cursor.DataOffset = 0;
  return QUILOBJ_Set(&cursor, &value);
}

struct HookCall {
  int entry;
  int row;
  int value;
};
// The hooks are plain function pointers without a context argument, so they record into a global
// that SetUp empties.
std::vector<HookCall> hookCalls;

// The template argument makes a separate function for each table slot, which lets a recorded call
// show the slot it came through.
template <int entry>
uint8_t audioHook(uint8_t row, uint8_t value) {
  hookCalls.push_back({entry, row, value});
  // The call is recorded before 99 is refused, so refused calls count too.
  return value == 99 ? 255 : 0;
}

class HooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEngine();
    hookCalls.clear();
    // A value left in a cell by an earlier test could equal the next write, and a cached object
    // would then skip the hook.
    std::memset(audioColumn, 0, sizeof audioColumn);
    std::memset(speedColumn, 0, sizeof speedColumn);
  }
};

TEST_F(HooksTest, DefaultsRefuseExceptTheLed) {
  for (uint8_t column = 0; column < QUIL_AUDIO_HOOK_COUNT; ++column) {
    QuilHandler cursor = openAt(&kAudio, {6, 1, 3, 0, column});
    // A new value each time: an unchanged cached value would not reach the hook.
    EXPECT_EQ(setByte(cursor, static_cast<uint8_t>(column + 1)), column == QUIL_AUDIO_HOOK_LED ? 0 : 255)
        << int(column);
  }
  QuilHandler status = openAt(&kStatusLine, {6, 1, 1, 8});
  EXPECT_EQ(setByte(status, 1), 255);
  QuilHandler id = openAt(&kControllerId, {6, 1, 1, 6});
  uint8_t out = 0;
  EXPECT_EQ(QUILOBJ_Get(&id, &out), 255);
  QuilHandler speed = openAt(&kSpeed, {6, 6, 0, 2, 3});
  EXPECT_EQ(QUILOBJ_Get(&speed, &out), 255);
  QuilHandler name = openAt(&kPortName, {6, 6, 0, 2, 0});
  uint8_t text[37];
  EXPECT_EQ(QUILOBJ_Get(&name, text), 255);
  QuilHandler word = openAt(&kPortWord, {6, 6, 0, 2, 4});
  EXPECT_EQ(QUILOBJ_Get(&word, text), 255);

  // Every entry of every table, called directly.
  const uint8_t data[18] = {};
  QuilHandler any{};
  // 18 bytes are more than the network setters need, so a refusal below cannot be blamed on short
  // input.
  any.segmentLength = sizeof data;
  EXPECT_EQ(QUILHOOK_CtlSet3(&any, data), 255);
  EXPECT_EQ(QUILHOOK_CtlSet6(&any, data), 255);
  EXPECT_EQ(QUILHOOK_CtlSet11(&any, data), 255);
  EXPECT_EQ(QUILHOOK_CtlSet12(&any, data), 255);
  EXPECT_EQ(QUILHOOK_CtlSet13(&any, data), 255);
  EXPECT_EQ(QUILHOOK_SysGet1(&any, &out), 255);
  EXPECT_EQ(QUILHOOK_SysGet4(&any, &out), 255);
  EXPECT_EQ(QUILHOOK_SysSet6(&any, data), 255);
  EXPECT_EQ(QUILHOOK_InpGet0(&any, &out), 255);
  EXPECT_EQ(QUILHOOK_InpSet2(&any, data), 255);
  EXPECT_EQ(QUILHOOK_InpGet4(&any, &out), 255);
  EXPECT_EQ(QUILHOOK_InpSet5(&any, data), 255);
  EXPECT_EQ(QUILHOOK_NetGet0(&any, &out), 255);
  EXPECT_EQ(QUILHOOK_NetGet1(&any, &out), 255);
  EXPECT_EQ(QUILHOOK_NetSet2(&any, data), 255);
  EXPECT_EQ(QUILHOOK_NetSet3(&any, data), 255);
  EXPECT_EQ(QUILHOOK_NetSet4(&any, data), 255);

  // No operations table has been installed at this point, so the hardware calls have nothing to
  // forward to.
  EXPECT_EQ(QUILHW_SetVolume(0, 1), 255);
  EXPECT_EQ(QUILHW_SetTrim(0, 1), 255);
  EXPECT_EQ(QUILHW_SetBass(0, 1), 255);
  EXPECT_EQ(QUILHW_SetTreble(0, 1), 255);
  EXPECT_EQ(QUILHW_SetLoudness(0, 1), 255);
  EXPECT_EQ(QUILHW_SetBalance(0, 1), 255);
  EXPECT_EQ(QUILHW_SetSourceMap(0, 1), 255);
  EXPECT_EQ(QUILHW_Mute(0, 1), 255);
  EXPECT_EQ(QUILHW_Call11(1, 0), 255);
  EXPECT_EQ(QUILHW_Call12(0, 1), 255);
  EXPECT_EQ(QUILHW_SetAmpState(0, 1), 255);
}

TEST_F(HooksTest, InstalledTablesReceiveRowAndValue) {
  // Static storage keeps the table valid after the test body returns, since its address is handed
  // to the engine.
  static QuilAudioHooks audio = {};
  audio.setVolume = audioHook<0>;
  audio.setMute = audioHook<8>;
  QUILHOOK_SetAudioHooks(&audio);

  QuilHandler volume = openAt(&kAudio, {6, 1, 3, 1, 0});
  EXPECT_EQ(setByte(volume, 30), 0);
  // An accepted write also lands in the cell of its row, here row 1.
  EXPECT_EQ(audioColumn[1], 30);
  QuilHandler mute = openAt(&kAudio, {6, 1, 3, 0, 8});
  EXPECT_EQ(setByte(mute, 2), 0);
  EXPECT_EQ(setByte(mute, 99), 255);  // the hook refuses
  // Entries the table leaves empty keep the default behaviour.
  QuilHandler led = openAt(&kAudio, {6, 1, 3, 0, QUIL_AUDIO_HOOK_LED});
  EXPECT_EQ(setByte(led, 4), 0);
  QuilHandler trim = openAt(&kAudio, {6, 1, 3, 0, 1});
  EXPECT_EQ(setByte(trim, 5), 255);
  // No audio entry 15 and above, whatever the tree says.
  QuilHandler beyond = openAt(&kAudio, {6, 1, 3, 0, QUIL_AUDIO_HOOK_COUNT});
  EXPECT_EQ(setByte(beyond, 6), 255);

  // Volume 30, mute 2 and mute 99. The LED, trim and out-of-range writes reached no installed
  // hook.
  ASSERT_EQ(hookCalls.size(), 3u);
  EXPECT_EQ(hookCalls[0].entry, 0);
  EXPECT_EQ(hookCalls[0].row, 1);
  EXPECT_EQ(hookCalls[0].value, 30);
  EXPECT_EQ(hookCalls[1].entry, 8);
  EXPECT_EQ(hookCalls[1].row, 0);
  EXPECT_EQ(hookCalls[2].value, 99);
}

TEST_F(HooksTest, ControllerAndSystemGetsDeliverTheHookValue) {
  static QuilControllerHooks controller = {};
  controller.getControllerId = [](uint8_t* out) -> uint8_t {
    *out = 3;
    return 0;
  };
  // Accepts 1 and refuses 0, although the descriptor allows both, which shows that the hook's own
  // result reaches the caller.
  controller.setStatusLine = [](uint8_t value) -> uint8_t { return value == 1 ? 0 : 255; };
  QUILHOOK_SetControllerHooks(&controller);
  static QuilSystemHooks system = {};
  system.getSpeedIndex = [](uint8_t port, uint8_t* out) -> uint8_t {
    // Ports 0 to 5 match the six cells of speedColumn.
    if (port > 5) return 255;
    *out = static_cast<uint8_t>(port + 1);
    return 0;
  };
  system.setSpeedIndex = [](uint8_t port, uint8_t value) -> uint8_t {
    hookCalls.push_back({5, port, value});
    return 0;
  };
  // The high byte is never zero, so swapped or missing bytes would be noticed: port 3 gives 0x203.
  system.getPortWord = [](uint8_t port, uint16_t* out) -> uint8_t {
    *out = static_cast<uint16_t>(0x200 + port);
    return 0;
  };
  system.getPortName = [](uint8_t port, uint8_t* out) -> uint8_t {
    if (port != 0) return 255;
    // Five bytes, the text and its NUL; the hook leaves the rest of the buffer alone.
    std::memcpy(out, "COM0", 5);
    return 0;
  };
  QUILHOOK_SetSystemHooks(&system);

  uint8_t out = 0;
  QuilHandler id = openAt(&kControllerId, {6, 1, 1, 6});
  EXPECT_EQ(QUILOBJ_Get(&id, &out), 0);
  EXPECT_EQ(out, 3);
  QuilHandler status = openAt(&kStatusLine, {6, 1, 1, 8});
  EXPECT_EQ(setByte(status, 1), 0);
  EXPECT_EQ(setByte(status, 0), 255);

  QuilHandler speed = openAt(&kSpeed, {6, 6, 0, 4, 3});
  EXPECT_EQ(QUILOBJ_Get(&speed, &out), 0);
  // Row 4 is passed as the port, and the hook returns 4 + 1.
  EXPECT_EQ(out, 5);  // the hook's value, kept in the row's cell too
  EXPECT_EQ(speedColumn[4], 5);
  EXPECT_EQ(setByte(speed, 2), 0);
  // One entry, from the write; the get hook does not record.
  ASSERT_EQ(hookCalls.size(), 1u);
  EXPECT_EQ(hookCalls[0].row, 4);
  EXPECT_EQ(hookCalls[0].value, 2);

  uint8_t name[37];
  std::memset(name, 0xEE, sizeof name);
  QuilHandler portName = openAt(&kPortName, {6, 6, 0, 0, 0});
  EXPECT_EQ(QUILOBJ_Get(&portName, name), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "COM0");
  // The hook wrote 5 bytes and the buffer held 0xEE, so the zero in the last byte comes from the
  // engine clearing or padding the text.
  EXPECT_EQ(name[36], 0);
  // Later windows come from the text read at offset 0.
  portName.DataOffset = 2;
  portName.length = 3;
  std::memset(name, 0xEE, sizeof name);
  EXPECT_EQ(QUILOBJ_Get(&portName, name), 0);
  // Offset 2 of "COM0" gives 'M', '0' and the NUL; the fourth byte shows that no more than 3 were
  // copied.
  EXPECT_EQ(Bytes(name, name + 4), (Bytes{'M', '0', 0, 0xEE}));
  portName.DataOffset = 30;
  portName.length = 8;
  // 30 + 8 = 38 is one past the 37-byte object.
  EXPECT_EQ(QUILOBJ_Get(&portName, name), 255);
  QuilHandler noName = openAt(&kPortName, {6, 6, 0, 1, 0});
  EXPECT_EQ(QUILOBJ_Get(&noName, name), 255);

  QuilHandler word = openAt(&kPortWord, {6, 6, 0, 3, 4});
  uint8_t bytes[2] = {};
  EXPECT_EQ(QUILOBJ_Get(&word, bytes), 0);
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x203);
  word.length = 1;
  word.DataOffset = 1;
  // A one-byte window at offset 1 returns the high byte of 0x203.
  EXPECT_EQ(QUILOBJ_Get(&word, bytes), 0);
  EXPECT_EQ(bytes[0], 0x02);
}

TEST_F(HooksTest, NetworkWritesHandOverCopiesOfTheirBytes) {
  // Static, so that the lambdas can reach it without a capture and still convert to plain function
  // pointers.
  static Bytes received;
  static QuilNetworkHooks network = {};
  network.setFourBytes = [](const uint8_t* bytes) -> uint8_t {
    received.assign(bytes, bytes + 4);
    return 0;
  };
  network.setHardwareAddress = [](const uint8_t* bytes) -> uint8_t {
    received.assign(bytes, bytes + 6);
    return 0;
  };
  QUILHOOK_SetNetworkHooks(&network);

  QuilHandler address = openAt(&kNetAddress, {6, 6, 1, 1, 3});
  const uint8_t ip[] = {192, 168, 1, 9};
  address.segmentLength = 4;
  EXPECT_EQ(QUILOBJ_Set(&address, ip), 0);
  EXPECT_EQ(received, (Bytes{192, 168, 1, 9}));

  QuilHandler mac = openAt(&kNetMac, {6, 6, 1, 1, 2});
  const uint8_t macBytes[] = {1, 2, 3, 4, 5, 6, 7};
  // One byte more than the hook takes: the first six are handed over and the seventh is ignored.
  mac.segmentLength = 7;
  EXPECT_EQ(QUILOBJ_Set(&mac, macBytes), 0);
  EXPECT_EQ(received, (Bytes{1, 2, 3, 4, 5, 6}));
  // Fewer received bytes than the hook takes: refused before any copy.
  mac.segmentLength = 5;
  // Emptied first, so that a hook call made despite the refusal would leave bytes behind.
  received.clear();
  EXPECT_EQ(QUILOBJ_Set(&mac, macBytes), 255);
  EXPECT_TRUE(received.empty());
}

struct HwCall {
  const char* op;
  int zone;
  int value;
};
std::vector<HwCall> hwCalls;
// These two do nothing; the test only compares their addresses.
void hostSelect(uint8_t) {}
uint8_t hostWrite(uint8_t, uint8_t) { return 0; }

TEST_F(HooksTest, HardwareOperationsPassTheirArgumentsThrough) {
  // SetUp clears hookCalls but not this list.
  hwCalls.clear();
  static QuilHwOps ops = {};
  ops.init = [](QuilHwSelectFn a, QuilHwWriteFn b) -> uint8_t {
    // The result doubles as the check: 0 comes back only if both functions arrive in the right
    // order.
    return a == hostSelect && b == hostWrite ? 0 : 255;
  };
  ops.setVolume = [](uint8_t zone, uint8_t value) -> uint8_t {
    hwCalls.push_back({"volume", zone, value});
    return 0;
  };
  ops.mute = [](uint8_t zone, int on) -> uint8_t {
    hwCalls.push_back({"mute", zone, on});
    return 0;
  };
  ops.linkChips = [](uint8_t zone, uint8_t value) -> uint8_t {
    hwCalls.push_back({"link", zone, value});
    return 0;
  };
  ops.setAmpState = [](uint8_t zone, int value) -> uint8_t {
    hwCalls.push_back({"amp", zone, value});
    // Neither 0 nor 255, so the caller's 7 proves that the result is passed back unchanged.
    return 7;
  };
  EXPECT_EQ(QUILHW_Init(&ops, hostSelect, hostWrite), 0);
  EXPECT_EQ(QUILHW_SetVolume(0, 25), 0);
  EXPECT_EQ(QUILHW_Mute(1, 1), 0);
  // This call ends up in the linkChips entry, as the recorded "link" confirms.
  EXPECT_EQ(QUILHW_Call11(1, 0), 0);
  EXPECT_EQ(QUILHW_SetAmpState(0, 1), 7);
  EXPECT_EQ(QUILHW_SetTrim(0, 1), 255);  // the table leaves it empty
  // The refused trim call adds nothing, which leaves the four operations that have an entry.
  ASSERT_EQ(hwCalls.size(), 4u);
  EXPECT_STREQ(hwCalls[0].op, "volume");
  EXPECT_EQ(hwCalls[0].value, 25);
  EXPECT_EQ(hwCalls[1].zone, 1);
  EXPECT_STREQ(hwCalls[2].op, "link");
}

}  // namespace
