/*
 * Starts strovel's streams on the null stream, so they print nothing at first, and registers them
 * by name together with cacp.
 */
#include "StrovelStreams.h"

#include "AcpIO.h"

DebugStream capp(&nullOstream(), "capp");
DebugStream csag(&nullOstream(), "csag");
DebugStream csignal(&nullOstream(), "csignal");

void STROVEL_RegisterDebugStreams() {
  AddDebugStream("capp", &capp, "application debug stream");
  AddDebugStream("csag", &csag, "SAG implementation");
  AddDebugStream("csignal", &csignal, "signal processing");
  AddDebugStream("cacp", &cacp, "authentication coprocessor");
}
