/*
 * Defines three debug streams that start on the null stream, and registers each under its name
 * with a description.
 */
#include "SpirelStreams.h"

DebugStream capp(&nullOstream(), "capp");
DebugStream cpacket(&nullOstream(), "cpacket");
DebugStream cspipwr(&nullOstream(), "cspipwr");

void registerAppDebugStreams() {
  AddDebugStream("capp", &capp, "Application debug stream");
  AddDebugStream("cpacket", &cpacket, "Quil Packet Data");
  AddDebugStream("cspipwr", &cspipwr, "spi power management stream");
}
