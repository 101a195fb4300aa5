// Bus engine throughput: encoding a frame, and receiving one byte by byte up
// to its dispatch, for a short (10-byte) and a long (200-byte) body. The
// serial bus runs at 19,200 baud, about 1,920 bytes a second; the counter
// "x_line_rate" is the engine's throughput as a multiple of that.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ErrorLog.h"
#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilMessage.h"
#include "QuilPort.h"

uint8_t ERROR_LogError(uint8_t) { return 0; }

namespace {

constexpr double kLineBytesPerSecond = 1920.0;
const QuilAddress kTarget = {0, 0, 116};
const QuilAddress kSource = {0, 125, 1};

// A body of typical bytes with an escaped byte now and then.
std::vector<uint8_t> bodyOf(size_t length) {
  std::vector<uint8_t> body(length);
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(i * 37 + 11);
  return body;
}

void encode(QuilTxFrame* frame, const std::vector<uint8_t>& body) {
  QUILFRAME_Clear(frame);
  const uint8_t header[] = {QUIL_FRAME_START, kTarget.controller, kTarget.zone, kTarget.keypad,
                            kSource.controller, kSource.zone, kSource.keypad, QUILMSG_SET};
  for (uint8_t byte : header) QUILFRAME_PutByte(frame, byte);
  QUILFRAME_PutEscaped(frame, body.data(), static_cast<uint16_t>(body.size()));
  QUILFRAME_Finish(frame);
}

void reportRate(benchmark::State& state, size_t bytesPerIteration) {
  double bytes = static_cast<double>(bytesPerIteration) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["x_line_rate"] = benchmark::Counter(bytes / kLineBytesPerSecond, benchmark::Counter::kIsRate);
}

void BM_FrameEncode(benchmark::State& state) {
  std::vector<uint8_t> body = bodyOf(static_cast<size_t>(state.range(0)));
  QuilTxFrame frame;
  encode(&frame, body);
  size_t wireBytes = frame.length;
  for (auto _ : state) {
    encode(&frame, body);
    benchmark::DoNotOptimize(frame.bytes[frame.length - 2]);
  }
  reportRate(state, wireBytes);
}
BENCHMARK(BM_FrameEncode)->Arg(10)->Arg(200);

uint32_t bodySum;
void consumeSet(QuilPortRx* rx) {
  const uint8_t* body = QUILMSG_ParseHeader(rx);
  if (body == nullptr) return;
  for (const uint8_t* p = body; p <= rx->last; ++p) bodySum += *p;
}

void BM_ReceiveAndDispatch(benchmark::State& state) {
  QUILPORT_Init();
  QUILADDR_Reset();
  QUILADDR_SetOwnAddress(&kTarget);
  QUILPORT_SetMsgHandler(QUILMSG_SET, consumeSet);
  std::vector<uint8_t> body = bodyOf(static_cast<size_t>(state.range(0)));
  QuilTxFrame frame;
  encode(&frame, body);
  for (auto _ : state) {
    for (uint16_t i = 0; i < frame.length; ++i) QUILPORT_RxByte(0, frame.bytes[i]);
  }
  benchmark::DoNotOptimize(bodySum);
  if (QUILPORT_GetLastMsgType() != QUILMSG_SET) state.SkipWithError("frames were not dispatched");
  reportRate(state, frame.length);
}
BENCHMARK(BM_ReceiveAndDispatch)->Arg(10)->Arg(200);

}  // namespace
