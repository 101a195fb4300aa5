// The three numberings of the music services and the mappings between them.
// Provider modes are the program's own (the Streamer's mode, the restore
// rows, the top menu); stream-source codes are the module's source numbers
// of its navigation commands and of breadcrumbs; service ids (CBID) are the
// module's content-browser ids. They disagree on most services, so each
// mapping is one table and nothing converts by arithmetic.
#pragma once

#include "MenuExtension.h"
#include "StreamContext.h"

// Content-browser ids the provider modes map to. The module's own code tables
// name most of them; Rhapsody is only named here.
enum ServiceCbid : int {
  ServiceCbid_None = 0,
  ServiceCbid_Usb = 1,
  ServiceCbid_VTuner = 3,
  ServiceCbid_MediaServer = 4,
  ServiceCbid_Rhapsody = 14,
  ServiceCbid_SiriusXM = 18,
  ServiceCbid_LastFm = 23,
  ServiceCbid_TuneIn = 24,
  ServiceCbid_Pandora = 26,
};

// 0 (StreamSource_None) for a mode without a source.
StreamSourceCode SERVICE_ProviderModeToSource(int mode);
// The inverse on the same table; 0 (ProviderMode_None) for other codes.
int SERVICE_SourceToProviderMode(int sourceCode);
// 0 for a mode without a content browser (AirPlay and Party among them).
int SERVICE_ProviderModeToCbid(int mode);
