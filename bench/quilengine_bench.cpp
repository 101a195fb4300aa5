// Bus engine throughput: encoding a frame, and receiving one byte by byte up
// to its dispatch, for a short (10-byte) and a long (200-byte) body. The
// serial bus runs at 19,200 baud, about 1,920 bytes a second; the counter
// "x_line_rate" is the engine's throughput as a multiple of that.
//
// Side by side: receiving a stream of frames up to their dispatch, one byte
// per call and a block per call, each against a plain checksum pass over the
// same bytes (nanoseconds per byte).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "QuilAddress.h"
#include "QuilFrame.h"
#include "QuilMessage.h"
#include "QuilPort.h"
#include "SideBySide.h"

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

// ---- Side by side with a checksum pass ------------------------------------------

constexpr int kFramesPerStream = 64;
constexpr int kStreamsPerRound = 200;

// kFramesPerStream frames with bodies of the given length, back to back.
std::vector<uint8_t> streamOf(size_t bodyLength) {
  const std::vector<uint8_t> body = bodyOf(bodyLength);
  QuilTxFrame frame;
  encode(&frame, body);
  std::vector<uint8_t> stream;
  for (int i = 0; i < kFramesPerStream; ++i) stream.insert(stream.end(), frame.bytes, frame.bytes + frame.length);
  return stream;
}

// The least a receiver does: sum each frame's bytes up to its checksum and
// compare. Returns the frames whose checksum holds.
uint32_t checksumPass(const uint8_t* bytes, size_t count) {
  uint32_t good = 0;
  uint8_t sum = 0;
  uint8_t counted = 0;
  uint8_t last = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (byte == QUIL_FRAME_END) {
      // The last byte summed was the checksum itself.
      good += ((sum - last + counted - 1) & 0x7F) == last;
      sum = counted = 0;
    } else {
      sum = static_cast<uint8_t>(sum + byte);
      ++counted;
      last = byte;
    }
  }
  return good;
}

// The receive path up to the dispatch, not the SET handler's work.
uint32_t framesTaken;
void countFrame(QuilPortRx* rx) { framesTaken += rx->bytes[QUIL_FRAME_TYPE] == QUILMSG_SET; }

void setUpReceiver() {
  QUILPORT_Init();
  QUILADDR_Reset();
  QUILADDR_SetOwnAddress(&kTarget);
  QUILPORT_SetMsgHandler(QUILMSG_SET, countFrame);
}

// Nanoseconds per byte of a round of kStreamsPerRound passes over the stream.
template <typename Pass>
double nanosecondsPerByte(const std::vector<uint8_t>& stream, Pass pass) {
  const double seconds = sidebyside::secondsOf([&] {
    for (int i = 0; i < kStreamsPerRound; ++i) pass();
  });
  return 1e9 * seconds / (static_cast<double>(stream.size()) * kStreamsPerRound);
}

sidebyside::Side checksumSide(const std::vector<uint8_t>& stream) {
  return {"checksum", [&stream] {
            return nanosecondsPerByte(stream, [&] {
              benchmark::DoNotOptimize(checksumPass(stream.data(), stream.size()));
            });
          }};
}

// Before the block receiver: one call per byte.
void BM_ByteReceiveVsChecksum(benchmark::State& state) {
  setUpReceiver();
  const std::vector<uint8_t> stream = streamOf(static_cast<size_t>(state.range(0)));
  sidebyside::Comparison comparison{
      "receive one byte per call vs a checksum pass", "nanoseconds per byte",
      {"byte receive", [&] {
         return nanosecondsPerByte(stream, [&] {
           for (uint8_t byte : stream) QUILPORT_RxByte(0, byte);
         });
       }},
      checksumSide(stream)};
  sidebyside::run(state, comparison);
  benchmark::DoNotOptimize(framesTaken);
}
SIDE_BY_SIDE(BM_ByteReceiveVsChecksum)->Arg(10)->Arg(200);

// The block receiver, a whole read per call.
void BM_BlockReceiveVsChecksum(benchmark::State& state) {
  setUpReceiver();
  const std::vector<uint8_t> stream = streamOf(static_cast<size_t>(state.range(0)));
  sidebyside::Comparison comparison{
      "receive a block per call vs a checksum pass", "nanoseconds per byte",
      {"block receive", [&] {
         return nanosecondsPerByte(stream, [&] {
           QUILPORT_RxBytes(0, stream.data(), static_cast<uint16_t>(stream.size()));
         });
       }},
      checksumSide(stream)};
  sidebyside::run(state, comparison);
  benchmark::DoNotOptimize(framesTaken);
}
SIDE_BY_SIDE(BM_BlockReceiveVsChecksum)->Arg(10)->Arg(200);

}  // namespace
