// Cutting the client's byte stream into packets at each 0xFF.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PacketCutter.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Each entry of reads goes to one add() call; packets lists what must come out, end marks
// included.
struct CutCase {
  const char* name;
  std::vector<Bytes> reads;
  std::vector<Bytes> packets;
};

TEST(PacketCutter, CutsAtEveryEndMarkAcrossReads) {
  const CutCase cases[] = {
      {"two in one read", {{1, 2, 0xFF, 3, 4, 0xFF}}, {{1, 2, 0xFF}, {3, 4, 0xFF}}},
      {"split over reads", {{1, 2, 0xFF, 3}, {4}, {5, 0xFF}}, {{1, 2, 0xFF}, {3, 4, 5, 0xFF}}},
      {"tail kept", {{1, 0xFF, 9, 9}}, {{1, 0xFF}}},
      {"lone end marks", {{0xFF, 0xFF}}, {{0xFF}, {0xFF}}},
      {"empty read", {{}}, {}},
  };
  for (const CutCase& c : cases) {
    // A new cutter for each case, so that the 9, 9 left over by "tail kept" cannot run into the
    // next case.
    PacketCutter cutter;
    std::vector<Bytes> packets;
    for (const Bytes& read : c.reads) {
      // add() returns the count of bytes dropped. An unfinished tail is held, not dropped, so it
      // counts as 0 too.
      EXPECT_EQ(0u, cutter.add(read.data(), read.size(), [&](const uint8_t* p, int n) {
        packets.emplace_back(p, p + n);
      })) << c.name;
    }
    EXPECT_EQ(c.packets, packets) << c.name;
  }
}

TEST(PacketCutter, DropsARunLongerThanAnyPacketUpToItsEndMark) {
  PacketCutter cutter;
  std::vector<Bytes> packets;
  auto collect = [&](const uint8_t* p, int n) { packets.emplace_back(p, p + n); };
  // Exactly at the bound and without an end mark: still held whole.
  Bytes run(PacketCutter::kMaxPacket, 0x11);
  EXPECT_EQ(0u, cutter.add(run.data(), run.size(), collect));
  EXPECT_EQ(PacketCutter::kMaxPacket, cutter.held());
  const Bytes more = {0x22, 0x22, 0xFF, 0x05, 0xFF};
  // The dropped count takes in the held run, both 0x22 and the 0xFF that ends it: kMaxPacket + 3.
  EXPECT_EQ(PacketCutter::kMaxPacket + 3, cutter.add(more.data(), more.size(), collect));
  EXPECT_EQ((std::vector<Bytes>{{0x05, 0xFF}}), packets) << "the next packet is whole";
  EXPECT_EQ(0u, cutter.held());

  // A run that passes the bound within one read, and goes on in the next.
  packets.clear();
  // Here the bound is passed by 10 bytes inside a single add(), so the dropping must carry over to
  // the next call. Otherwise 0x11, 0xFF from tail would come out as a packet of its own.
  Bytes big(PacketCutter::kMaxPacket + 10, 0x11);
  cutter.add(big.data(), big.size(), collect);
  const Bytes tail = {0x11, 0xFF, 0x06, 0xFF};
  cutter.add(tail.data(), tail.size(), collect);
  EXPECT_EQ((std::vector<Bytes>{{0x06, 0xFF}}), packets);
}

TEST(PacketCutter, GivesBackTheRoomOfALongPacketOnceItIsWhole) {
  PacketCutter cutter;
  int delivered = 0;
  Bytes head(60000, 0x11);
  cutter.add(head.data(), head.size(), [&](const uint8_t*, int) { ++delivered; });
  const Bytes tail = {0x11, 0xFF};
  cutter.add(tail.data(), tail.size(), [&](const uint8_t*, int n) {
    ++delivered;
    EXPECT_EQ(60002, n);
  });
  EXPECT_EQ(1, delivered);
  // Measured after the delivery of all 60002 bytes.
  EXPECT_LE(cutter.capacity(), 4096u) << "an idle client holds next to nothing";
}

}  // namespace
