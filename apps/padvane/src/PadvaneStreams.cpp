// padvane's own debug streams; they start switched off.
#include "PadvaneProgram.h"

DebugStream capp(&nullOstream(), "capp");
DebugStream cquilraw(&nullOstream(), "cquilraw");
DebugStream chttps(&nullOstream(), "chttps");

void registerAppDebugStreams() {
  AddDebugStream("capp", &capp, "Application debug stream");
  AddDebugStream("cquilraw", &cquilraw, "Quil raw");
  AddDebugStream("chttps", &chttps, "HTTP BQIO Client debug stream");
}
