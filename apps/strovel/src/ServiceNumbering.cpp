/*
 * Converts between provider modes, stream-source codes and content-browser ids by linear search of
 * two constant tables. The mode-to-source table serves both directions, so an edited row changes
 * both lookups together. A value without a row gives the None constant of the numbering asked for.
 */
#include "ServiceNumbering.h"

namespace {

struct ModeToSource {
  ProviderMode mode;
  StreamSourceCode source;
};
// The searches return the first match, so a mode or source listed twice would break the round
// trip.
constexpr ModeToSource kModeToSource[] = {
    {ProviderMode_MediaServer, StreamSource_MediaServer},
    {ProviderMode_Pandora, StreamSource_Pandora},
    {ProviderMode_SiriusXM, StreamSource_SiriusXM},
    {ProviderMode_VTuner, StreamSource_InternetRadio},
    {ProviderMode_LastFm, StreamSource_LastFm},
    {ProviderMode_Usb, StreamSource_Usb},
    {ProviderMode_Rhapsody, StreamSource_Rhapsody},
    {ProviderMode_AirPlay, StreamSource_AirPlay},
    {ProviderMode_TuneIn, StreamSource_TuneIn},
    {ProviderMode_Party, StreamSource_Party},
};

struct ModeToCbid {
  ProviderMode mode;
  ServiceCbid cbid;
};
// AirPlay and Party have no content browser of their own.
constexpr ModeToCbid kModeToCbid[] = {
    {ProviderMode_MediaServer, ServiceCbid_MediaServer},
    {ProviderMode_Pandora, ServiceCbid_Pandora},
    {ProviderMode_SiriusXM, ServiceCbid_SiriusXM},
    {ProviderMode_VTuner, ServiceCbid_VTuner},
    {ProviderMode_LastFm, ServiceCbid_LastFm},
    {ProviderMode_Usb, ServiceCbid_Usb},
    {ProviderMode_Rhapsody, ServiceCbid_Rhapsody},
    {ProviderMode_TuneIn, ServiceCbid_TuneIn},
};

}  // namespace

StreamSourceCode SERVICE_ProviderModeToSource(int mode) {
  for (const ModeToSource& row : kModeToSource) {
    if (row.mode == mode) return row.source;
  }
  return StreamSource_None;
}

int SERVICE_SourceToProviderMode(int sourceCode) {
  for (const ModeToSource& row : kModeToSource) {
    if (static_cast<int>(row.source) == sourceCode) return row.mode;
  }
  return ProviderMode_None;
}

// ProviderMode_VTuner gives 3 here, while ProviderMode_AirPlay matches no row and gives 0.
int SERVICE_ProviderModeToCbid(int mode) {
  for (const ModeToCbid& row : kModeToCbid) {
    if (row.mode == mode) return row.cbid;
  }
  return ServiceCbid_None;
}
