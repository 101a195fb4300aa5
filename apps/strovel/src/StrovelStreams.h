// strovel's own debug streams beside the standard ones. They start switched
// off; strovel's start-up registers them by name.
#pragma once

#include "dbstrm.h"

// "SAG implementation": list browsing and keypad display rendering.
extern DebugStream csag;

// Registers strovel's own streams by name.
void STROVEL_RegisterDebugStreams();
