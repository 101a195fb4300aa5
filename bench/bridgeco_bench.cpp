// Module register packets: build + toBuffer + print of a short write (a DRC
// key) and of a 200-byte long write, in packets per second. The named
// reference is a plain memcpy of the same wire bytes, timed in the same run;
// "x_memcpy" is how many times longer a packet takes than that copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

#include "BcCmd.h"
#include "BcReg.h"

namespace {

std::vector<uint8_t> payload(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
  return bytes;
}

// Nanoseconds of one memcpy of n bytes (the reference), measured now.
double memcpyNanoseconds(size_t n) {
  std::vector<uint8_t> from = payload(n), to(n);
  constexpr int kRounds = 1 << 20;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), n);
    benchmark::ClobberMemory();
  }
  std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / kRounds;
}

void BM_BuildEncodePrint(benchmark::State& state) {
  if (BcReg::initCount() == 0) BcReg::init();
  size_t dataLength = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> data = payload(dataLength);
  std::vector<uint8_t> image;
  std::ostringstream log;
  size_t wireBytes = 0;
  for (auto _ : state) {
    BcCmd cmd = dataLength == 0 ? BcCmd(BC_CMD_SHORT_WRITE, BC_REG_DRC_CMD, 0x29, 0)
                                : BcCmd(BC_CMD_LONG_WRITE, BC_REG_DEVICE_NAME, data.data(), static_cast<int>(dataLength));
    wireBytes = cmd.toBuffer(image);
    log.str("");
    log << cmd;
    benchmark::DoNotOptimize(image.data());
    benchmark::DoNotOptimize(log);
  }
  double referenceNs = memcpyNanoseconds(wireBytes);
  state.counters["packets_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
  // Seconds per packet over seconds per reference copy.
  state.counters["x_memcpy"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * referenceNs * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(wireBytes * state.iterations()));
}
BENCHMARK(BM_BuildEncodePrint)->Arg(0)->Arg(200);

}  // namespace
