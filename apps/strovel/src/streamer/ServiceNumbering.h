// The three numberings of the music services and the mappings between them.
// Provider modes are the program's own (the Streamer's mode, the restore
// rows, the top menu); stream-source codes are the module's source numbers
// of its navigation commands and of breadcrumbs; service ids (CBID) are the
// module's content-browser ids. They disagree on most services, so each
// mapping is one table and nothing converts by arithmetic.
#pragma once

#include "MenuExtension.h"
#include "StreamContext.h"

// 0 (StreamSource_None) for a mode without a source.
StreamSourceCode SERVICE_ProviderModeToSource(int mode);
// The inverse on the same table; 0 (ProviderMode_None) for other codes.
int SERVICE_SourceToProviderMode(int sourceCode);
// 0 for a mode without a content browser (AirPlay and Party among them).
int SERVICE_ProviderModeToCbid(int mode);
