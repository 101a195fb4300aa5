// An in-memory module behind SpirelPort: scripted module bytes, a record of
// every write, a counted clock and a settable request line. While
// installed it replaces the port's device and clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct FakeSpiDevice {
  FakeSpiDevice();
  ~FakeSpiDevice();

  std::deque<uint8_t> moduleBytes;  // read one by one, then the idle byte 0xFF
  std::vector<Bytes> writes;        // every write call, as made
  long long delayedMs = 0;
  long long clockMs = 0;  // the port's clock: the delays advance it, so may a test
  int requestLevel = 0;
  // Called after every write with the bytes written so far (joined).
  std::function<void(FakeSpiDevice&)> onWrite;
  // Failures to inject into the next write calls: -1 with this errno, or a
  // positive count for a short write.
  std::deque<std::pair<long, int>> writeResults;
  // When not 0, every read with no module byte left fails with this errno.
  int readError = 0;
  // Every read with no module byte left gives no byte: the device has ended.
  bool ended = false;
  int reads = 0;  // read calls made

  Bytes written() const;  // all writes joined
  void queue(const Bytes& bytes) {
    moduleBytes.insert(moduleBytes.end(), bytes.begin(), bytes.end());
  }
  // Occurrences of the request word among the write calls.
  int requestWords() const;

  static FakeSpiDevice* current;
};
