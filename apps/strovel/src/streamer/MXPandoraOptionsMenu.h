// "Pandora Options": the context menu of a playing Pandora track. Its rows
// are rebuilt at every opening from the play status, the rating switch and
// the playing station: rating, new stations, bookmark, "tired of", rename
// and delete (not for QuickMix), "why is this playing", and always
// "Sign Out" last.
#pragma once

#include <string>

#include "MXCommon.h"
#include "MXPandoraConfirmLogout.h"
#include "MXPandoraOptionDeleteStation.h"
#include "MXPandoraOptions.h"

class MXPandoraOptionsMenu : public MXMenu {
 public:
  // The station the module's own mix plays under; it cannot be renamed or
  // deleted.
  static constexpr const char* kQuickMixStation = "QuickMix";

  MXPandoraOptionsMenu();

  void setStationName(const std::string& name) { stationName_ = name; }
  const std::string& stationName() const { return stationName_; }
  // The keypad's context-menu key decides whether the rating rows show.
  void setRatingEnabled(bool enabled) { ratingEnabled_ = enabled; }
  bool ratingEnabled() const { return ratingEnabled_; }

  // Choosing a row is MXMenu's: the task selects it and opens its screen.
  void select(int reqId, StreamSession& session) override;
  int mode() override { return ProviderMode_Pandora; }

 private:
  std::string stationName_;
  MXPandoraOptions bookmarkTrack_{PandoraOption_BookmarkTrack};
  MXPandoraOptionDeleteStation deleteStation_;
  MXPandoraOptions dislikeTrack_{PandoraOption_DislikeTrack};
  MXPandoraOptions likeTrack_{PandoraOption_LikeTrack};
  MXPandoraOptions newStationFromArtist_{PandoraOption_NewStationFromArtist};
  MXPandoraOptions newStationFromTrack_{PandoraOption_NewStationFromTrack};
  MXPandoraOptions renameStation_{PandoraOption_RenameStation};
  MXPandoraOptions tiredOfTrack_{PandoraOption_TiredOfTrack};
  MXPandoraOptions whyPlaying_{PandoraOption_WhyPlaying};
  MXPandoraConfirmLogout confirmLogout_;
  bool ratingEnabled_ = true;
};
