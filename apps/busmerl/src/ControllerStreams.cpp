/*
 * Defines the two controller streams, each starting on the null output.
 */
#include "ControllerStreams.h"

DebugStream capp(&nullOstream(), "capp");
DebugStream cquilraw(&nullOstream(), "cquilraw");
