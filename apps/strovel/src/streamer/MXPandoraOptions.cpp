/*
 * Turns an option type into its English label and uses that label both as the screen's title and
 * as the text handed to the SelectPlayOption task. An unknown type is caught while the screen is
 * being constructed.
 */
#include "MXPandoraOptions.h"

#include <map>

#include "FatalReport.h"
#include "ProductTexts.h"
#include "Streamer.h"

REPORT_MODULE("apps/strovel/src/MXPandoraOptions.cpp");

namespace {

// Built at the first call and kept. A new option type needs a row here, or constructing its screen
// fails the check in checkedLabel.
const std::map<int, std::string>& labels() {
  static const std::map<int, std::string> table = {
      {PandoraOption_BookmarkArtist, kPandoraBookmarkArtist},
      {PandoraOption_BookmarkTrack, kPandoraBookmarkTrack},
      {PandoraOption_DeleteStation, kPandoraDeleteStation},
      {PandoraOption_DislikeTrack, kPandoraDislikeTrack},
      {PandoraOption_LikeTrack, kPandoraLikeTrack},
      {PandoraOption_Logout, kPandoraLogout},
      {PandoraOption_NewStationFromArtist, kPandoraStationFromArtist},
      {PandoraOption_NewStationFromTrack, kPandoraStationFromTrack},
      {PandoraOption_RenameStation, kPandoraRenameStation},
      {PandoraOption_TiredOfTrack, kPandoraTiredOfTrack},
      {PandoraOption_WhyPlaying, kPandoraWhyThisTrack},
  };
  return table;
}

// The label is the title; checked before the base is built with it.
std::string checkedLabel(int optionType) {
  const std::string text = MXPandoraOptions::label(optionType);
  ASSERT_MSG(!text.empty(), "Invalid Pandora Option type");
  return text;
}

}  // namespace

std::string MXPandoraOptions::label(int optionType) {
  const auto found = labels().find(optionType);
  return found == labels().end() ? std::string() : found->second;
}

MXPandoraOptions::MXPandoraOptions(int optionType)
    : MXCommon(checkedLabel(optionType)), optionType_(optionType) {}

void MXPandoraOptions::select(int reqId, StreamSession& session) {
  log("MXPandoraOptions::select(", {reqId});
  // Passes name_ and not name(), which would translate it: the search in the module's list needs
  // the English label.
  theStreamer().queueTask(StreamerTaskType::SelectPlayOption, session, reqId, 0, 0, name_);
}
