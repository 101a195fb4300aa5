// One play update ("timep", the message the module sends most: once a second
// while a stream plays) through the module proxy's processXml, on a proxy
// whose play and status views hold what a playing stream shows, side by side
// with TinyXML parsing the same text alone.
#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <string>

#include "BcModule.h"
#include "BcReg.h"
#include "SideBySide.h"

namespace {

constexpr long kCallsPerRound = 20000;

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

void BM_PlayTimeUpdate(benchmark::State& state) {
  BcModule module;
  module.processXml(drcMessage(kPlayView));
  module.processXml(drcMessage(kStatusView));
  const BcCmd update = drcMessage(kTimeUpdate);
  sidebyside::Comparison comparison{
      "play time update vs a TinyXML parse of its text", "nanoseconds per update / per parse",
      {"update", [&] {
         return sidebyside::nanosecondsEach(kCallsPerRound, [&] {
           unsigned time = 0;
           // What the module's streamer asks of each update as well.
           bool applied = module.processXml(update) && BcModule::parseTimeUpdate(update, time);
           benchmark::DoNotOptimize(applied);
           benchmark::DoNotOptimize(time);
         });
       }},
      {"parse", [&] {
         return sidebyside::nanosecondsEach(kCallsPerRound, [&] {
           TiXmlDocument document;
           document.Parse(kTimeUpdate, nullptr, TIXML_DEFAULT_ENCODING);
           benchmark::DoNotOptimize(document.Error());
         });
       }}};
  sidebyside::run(state, comparison);
}
SIDE_BY_SIDE(BM_PlayTimeUpdate);

}  // namespace
