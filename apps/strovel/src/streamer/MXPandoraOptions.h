// One play option of a playing Pandora track (rate, bookmark, new station,
// rename, ...), carried out by the module: its label is its title and the
// text the module's play-options list is searched for.
#pragma once

#include <string>

#include "MXCommon.h"

enum PandoraOptionType : int {
  PandoraOption_BookmarkArtist = 1,
  PandoraOption_BookmarkTrack = 2,
  PandoraOption_DeleteStation = 3,
  PandoraOption_DislikeTrack = 4,
  PandoraOption_LikeTrack = 5,
  PandoraOption_Logout = 6,
  PandoraOption_NewStationFromArtist = 7,
  PandoraOption_NewStationFromTrack = 8,
  PandoraOption_RenameStation = 9,
  PandoraOption_TiredOfTrack = 10,
  PandoraOption_WhyPlaying = 11,
};

class MXPandoraOptions : public MXCommon {
 public:
  // A type without a label is a broken invariant.
  explicit MXPandoraOptions(int optionType);

  // The English label of a type; empty for an unknown type.
  static std::string label(int optionType);

  // Queues SelectPlayOption with the English label; the task answers.
  void select(int reqId, StreamSession& session) override;
  int type() override { return MenuItemType_Menu; }
  int optionType() const { return optionType_; }

 private:
  int optionType_;
};
