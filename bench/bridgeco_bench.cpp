// Module register packets: build + toBuffer + print of a short write (a DRC
// key) and of a 200-byte long write, side by side with a plain memcpy of the
// same wire bytes: nanoseconds per packet against nanoseconds per copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "BcCmd.h"
#include "BcReg.h"
#include "SideBySide.h"

namespace {

constexpr long kPacketsPerRound = 20000;
constexpr long kCopiesPerRound = 1 << 20;

std::vector<uint8_t> payload(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
  return bytes;
}

void BM_BuildEncodePrint(benchmark::State& state) {
  if (BcReg::initCount() == 0) BcReg::init();
  const size_t dataLength = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> data = payload(dataLength);
  std::vector<uint8_t> image;
  std::ostringstream log;
  auto packet = [&] {
    BcCmd cmd = dataLength == 0 ? BcCmd(BC_CMD_SHORT_WRITE, BC_REG_DRC_CMD, 0x29, 0)
                                : BcCmd(BC_CMD_LONG_WRITE, BC_REG_DEVICE_NAME, data.data(), static_cast<int>(dataLength));
    size_t wireBytes = cmd.toBuffer(image);
    log.str("");
    log << cmd;
    benchmark::DoNotOptimize(image.data());
    benchmark::DoNotOptimize(log);
    return wireBytes;
  };
  const size_t wireBytes = packet();
  std::vector<uint8_t> from = payload(wireBytes), to(wireBytes);
  sidebyside::Comparison comparison{
      dataLength == 0 ? "short write packet vs memcpy of its wire bytes"
                      : "200-byte long write packet vs memcpy of its wire bytes",
      "nanoseconds per packet / per copy",
      {"packet", [&] { return sidebyside::nanosecondsEach(kPacketsPerRound, packet); }},
      {"memcpy", [&] {
         return sidebyside::nanosecondsEach(kCopiesPerRound, [&] {
           benchmark::DoNotOptimize(from.data());
           std::memcpy(to.data(), from.data(), wireBytes);
           benchmark::ClobberMemory();
         });
       }}};
  sidebyside::run(state, comparison);
}
SIDE_BY_SIDE(BM_BuildEncodePrint)->Arg(0)->Arg(200);

}  // namespace
