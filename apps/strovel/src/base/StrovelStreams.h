// strovel's own debug streams beside the standard ones. They start switched
// off; strovel's start-up registers them by name.
#pragma once

#include "dbstrm.h"

// "application debug stream": start-up and the main loop.
extern DebugStream capp;
// "SAG implementation": list browsing and keypad display rendering.
extern DebugStream csag;
// "signal processing": the power signals.
extern DebugStream csignal;

// Registers strovel's own streams by name (with the coprocessor relay's).
void STROVEL_RegisterDebugStreams();
