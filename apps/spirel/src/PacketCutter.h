// Cuts a client's byte stream into register packets: each run that ends
// with 0xFF, the 0xFF included, is one packet. TCP keeps no write
// boundaries, so the bytes after the last 0xFF of a read are kept and
// completed by the next read. A run that grows past the largest packet the
// module link sends is not a packet: it is dropped up to the next 0xFF.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class PacketCutter {
 public:
  // The largest packet of the module link, stuffed, with its end mark.
  static constexpr size_t kMaxPacket = 81932;

  using PacketFn = std::function<void(const uint8_t* packet, int n)>;

  // Hands every packet the bytes complete to onPacket. The result is the
  // number of bytes dropped as part of an over-long run.
  size_t add(const uint8_t* data, size_t n, const PacketFn& onPacket);
  // Bytes held for the next read.
  size_t held() const { return held_.size(); }
  // Room kept for the next partial packet.
  size_t capacity() const { return held_.capacity(); }

 private:
  // Room for ordinary packets stays between them; more is given back.
  static constexpr size_t kKeptCapacity = 4096;

  void release();

  std::vector<uint8_t> held_;
  bool dropping_ = false;  // inside an over-long run, until its 0xFF
};
