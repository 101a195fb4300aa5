// One choice of a play-mode menu ("Off", "On", "Single", "All"). Choosing it
// sends the play control its label stands for to the streaming module. Every
// choice holds the whole map of its kind and finds its control by the text of
// the row the user chose.
#pragma once

#include <map>
#include <string>

#include "MXCommon.h"
#include "MenuItem.h"

// The flags of the choice that is the module's current mode.
inline const std::string kCurrentChoiceFlag(1, MenuItem::kChecked);

class MXPlayModeCtl : public MXNowPlaying {
 public:
  explicit MXPlayModeCtl(const std::string& name);

  // Run by the module task once it has selected the row: sends the
  // control of the chosen label, opens an empty level and replies.
  void select(int reqId, StreamSession& session) override;
  int type() override { return MenuItemType_TextString; }

 protected:
  // Untranslated label to StreamerControl code.
  std::map<std::string, int> ctlMap_;

 private:
  // The control whose label reads as description in the current language;
  // StreamerControl_None when no label does.
  int controlFor(const std::string& description) const;
};
