/*
 * Defines the csag stream, at first discarding through nullOstream(), and registers it.
 */
#include "StrovelStreams.h"

DebugStream csag(&nullOstream(), "csag");

void STROVEL_RegisterDebugStreams() { AddDebugStream("csag", &csag, "SAG implementation"); }
