/*
 * Converts between the three service numberings by scanning two constant tables from the top and
 * returning the first match. One table serves both directions between provider mode and stream
 * source, so a new service needs a single row there; the other is read from mode to
 * content-browser id only. A number found in no row gives the None value of the numbering asked
 * for.
 */
#include "ServiceNumbering.h"

#include "BcDRC.h"

namespace {

struct ModeToSource {
  ProviderMode mode;
  StreamSourceCode source;
};
// Each mode and each source stands in one row, which keeps the two directions inverse: VTuner
// gives InternetRadio (5), and 5 gives VTuner back.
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
  BcCbid cbid;
};
// AirPlay and Party have no content browser of their own.
constexpr ModeToCbid kModeToCbid[] = {
    {ProviderMode_MediaServer, BC_CBID_DLNA},  {ProviderMode_Pandora, BC_CBID_PANDORA},
    {ProviderMode_SiriusXM, BC_CBID_SIRIUSXM}, {ProviderMode_VTuner, BC_CBID_VTUNER},
    {ProviderMode_LastFm, BC_CBID_LASTFM},     {ProviderMode_Usb, BC_CBID_USB},
    {ProviderMode_Rhapsody, BC_CBID_RHAPSODY}, {ProviderMode_TuneIn, BC_CBID_TUNEIN},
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

int SERVICE_ProviderModeToCbid(int mode) {
  for (const ModeToCbid& row : kModeToCbid) {
    if (row.mode == mode) return row.cbid;
  }
  return BC_CBID_NONE;
}
