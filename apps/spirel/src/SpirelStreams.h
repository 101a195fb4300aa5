// spirel's own debug streams beside the standard ones; all start switched
// off. registerAppDebugStreams makes them known by name.
#pragma once

#include "dbstrm.h"

extern DebugStream capp;     // start-up, TCP sockets made and closed
extern DebugStream cpacket;  // hex dumps of the TCP traffic
extern DebugStream cspipwr;  // power signals, power-down and restart

void registerAppDebugStreams();
