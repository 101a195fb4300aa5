// One play update ("timep", the message the module sends most: once a second
// while a stream plays) through the module proxy's processXml, on a proxy
// whose play and status views hold what a playing stream shows. The named
// reference is TinyXML parsing the same text alone, timed in the same run;
// "x_tinyxml_parse" is how many times longer the whole update takes.
#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <chrono>
#include <string>

#include "BcModule.h"
#include "BcReg.h"

namespace {

const char kPlayView[] =
    "<view id=\"play\"><text id=\"track\">A Song With A Longer Title</text><text id=\"artist\">The Band</text>"
    "<text id=\"album\">The Album</text><text id=\"rating\">0</text>"
    "<icon id=\"aart\" url=\"http://art.example/cover/1234567.jpg\">on</icon>"
    "<icon id=\"aart_alt\" url=\"http://art.example/cover/1234567-small.jpg\">on</icon>"
    "<value id=\"timep\" min=\"0\" max=\"245\">0</value></view>";
const char kStatusView[] =
    "<view id=\"status\"><icon id=\"play\">play</icon><icon id=\"shuffle\">off</icon>"
    "<icon id=\"repeat\">off</icon><icon id=\"curPlayId\" text=\"12345\">x</icon>"
    "<value id=\"listpos\" max=\"20\">3</value><value id=\"busy\">0</value></view>";
const char kTimeUpdate[] = "<update id=\"play\"><value id=\"timep\">125</value></update>";

BcCmd drcMessage(const std::string& text) {
  BcCmd cmd;
  cmd.setType(BC_CMD_LONG_WRITE);
  cmd.setReg(BC_REG_DRC);
  cmd.setData(text.data(), text.size());
  return cmd;
}

// Nanoseconds of one TinyXML parse of the text (the reference), measured now.
double parseNanoseconds(const char* text) {
  constexpr int kRounds = 1 << 16;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    TiXmlDocument document;
    document.Parse(text, nullptr, TIXML_DEFAULT_ENCODING);
    benchmark::DoNotOptimize(document.Error());
  }
  std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / kRounds;
}

void BM_PlayTimeUpdate(benchmark::State& state) {
  BcModule module;
  module.processXml(drcMessage(kPlayView));
  module.processXml(drcMessage(kStatusView));
  const BcCmd update = drcMessage(kTimeUpdate);
  for (auto _ : state) {
    unsigned time = 0;
    // What the module's streamer asks of each update as well.
    bool applied = module.processXml(update) && BcModule::parseTimeUpdate(update, time);
    benchmark::DoNotOptimize(applied);
    benchmark::DoNotOptimize(time);
  }
  double referenceNs = parseNanoseconds(kTimeUpdate);
  state.counters["updates_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Seconds per update over seconds per reference parse.
  state.counters["x_tinyxml_parse"] = benchmark::Counter(static_cast<double>(state.iterations()) * referenceNs * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlayTimeUpdate);

}  // namespace
