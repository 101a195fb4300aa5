/*
 * Checks how eventName() turns an event number into text. The upper 16 bits select a group and the
 * lower 16 an index within it, with -1 to -3 named apart from this scheme. Fixed tables are tested
 * at their ends and for repeated names, then groups are registered to see composed and default
 * names. Registrations outlast a test, so each test that registers uses a group number of its own.
 */
#include "HsmEventGroup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// An event number and the exact text expected for it.
struct NameCase {
  int event;
  const char* name;
};

// Framework, proxy and bus ids: both ends of every table and the first id past each.
const NameCase kFixedNames[] = {
    {-1, "start"},
    {-2, "enter"},
    {-3, "exit"},
    {0, "KeyCode_UNASSIGNED"},
    {1, "KeyCode_INPUT_SURR_MODE_1"},
    {10, "KeyCode_INPUT_SURR_MODE_10"},
    {17, "KeyCode_ENTER"},
    {60, "KeyCode_11"},
    {65, "KeyCode_16"},
    {99, "KeyCode_DISCREET_INPUT_10"},
    {185, "AUDIO_SIGNAL_SENSED"},
    {232, "SELECT_SCREEN_1"},
    {290, "SELECT_SCREEN_59"},
    {291, "SELECT_SCREEN_59A"},
    {292, "SELECT_SCREEN_60"},
    {339, "ADDR_ASSIGN_COMPLETED"},
    {385, "DLR4_KEEPALIVE"},
    {386, "386(not used)"},
    {400, "400(not used)"},
    {438, "438(not used)"},
    {439, "SYSTEM_BUTTON_RELEASE"},
    {495, "MM_RATE"},
    {501, "FACTORY_RESET"},
    {504, "VOLUME_SYNC"},
    {505, "QuilEvent ???"},
    {0xFFFF, "QuilEvent ???"},
    {0x10000, "** NOT DEFINED **"},
    {0x10012, "NVTreeDirtyFlag"},
    {0x20000 + 18, "NVTreeDirtyFlag"},
    {0x1007F, "VolumeOverride"},
    {0x2007F, "VolumeOverride"},
    {0x10080, "ProxyEvent ???"},
    {0x2FFFF, "ProxyEvent ???"},
};

TEST(EventName, FixedTables) {
  for (const NameCase& c : kFixedNames) EXPECT_STREQ(eventName(c.event), c.name) << std::hex << c.event;
}

TEST(EventName, EveryBusAndProxyIdHasItsOwnName) {
  // A set drops repeats, so its size equals the number of ids (0..504 makes 505) when no two share
  // a name.
  std::set<std::string> bus;
  for (int id = 0; id <= 504; ++id) bus.insert(eventName(id));
  EXPECT_EQ(bus.size(), 505u);
  std::set<std::string> proxy;
  for (int id = 0x10000; id <= 0x1007F; ++id) proxy.insert(eventName(id));
  EXPECT_EQ(proxy.size(), 128u);
}

TEST(EventName, FixedNamesStayValidAcrossCalls) {
  const char* enter = eventName(17);
  eventName(0x10012);
  EXPECT_STREQ(enter, "KeyCode_ENTER");
}

TEST(EventName, UnregisteredGroupsAreUnknown) {
  // -4 is the first negative number without a fixed name. Its upper half reads as group -1, which
  // nobody has registered.
  EXPECT_STREQ(eventName(-4), "??? ???");  // group -1
  EXPECT_STREQ(eventName(0x50000), "??? ???");
  EXPECT_STREQ(eventName(0x7FFF0000), "??? ???");
}

// Puts the index into the event name, so a test can see which lower 16 bits reached the group.
class NamedGroup : public HsmEventGroup {
 public:
  explicit NamedGroup(const char* name) : name_(name) {}
  const char* name() const override { return name_; }
  std::string eventName(uint16_t index) const override { return "Event" + std::to_string(index); }

 private:
  const char* name_;
};

TEST(EventName, RegisteredGroupComposesGroupAndEventName) {
  // Registration takes a pointer, so the groups are static to outlive this test.
  static NamedGroup streamer("Streamer");
  static NamedGroup other("Other");
  registerEventGroup(3, &streamer);
  registerEventGroup(3, &other);  // the first group stays

  EXPECT_STREQ(eventName(0x30001), "Streamer Event1");
  // 0x3FFFF splits into group 3 and index 0xFFFF, the highest index, which must arrive as 65535
  // and not as -1.
  EXPECT_STREQ(eventName(0x3FFFF), "Streamer Event65535");
  EXPECT_STREQ(eventName(0x50000), "??? ???");
}

TEST(EventName, BaseGroupGivesDefaultNames) {
  static HsmEventGroup plain;
  registerEventGroup(0x4000, &plain);
  // 0x40000007 is group 0x4000 with index 7. The base class ignores the index and supplies both
  // words of the text.
  EXPECT_STREQ(eventName(0x40000007), "Group ???");
}

}  // namespace
