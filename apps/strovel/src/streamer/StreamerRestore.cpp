// Service restore: for every provider the tree keeps what was last played on
// it (one row per provider mode), so that choosing the provider again, or
// powering up, brings the listener back to it, by walking the breadcrumb or,
// where the menus cannot find it again, by the stream's URL.
#include <algorithm>

#include "BcModule.h"
#include "Locale.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "StrovelCodes.h"
#include "dbstrm.h"

namespace {

// One row per provider mode, 0 to 14.
constexpr int kRestoreRows = ProviderMode_LocalService + 1;

bool isRestoreRow(int mode) { return mode >= 0 && mode < kRestoreRows; }

// Menu levels under which a chosen item cannot be found again by walking.
constexpr const char* kTuneInSearchTitle = "Search";
constexpr const char* kVTunerRecentTitle = "Recently Played";
// A vTuner breadcrumb whose first module level has this id is not walked.
constexpr int kVTunerUnrestorableLevelId = 3;
// The mode element and the top-menu element lead every breadcrumb.
constexpr size_t kLeadingElements = 2;

// The breadcrumb's first module level, after the mode and the top-menu row.
bool firstModuleLevel(const BreadCrumbList& list, StreamerPair& level) {
  if (list.size() <= kLeadingElements) return false;
  level = list[kLeadingElements];
  return true;
}

bool hasStream(const StreamerRestoreObject& o) {
  return !o.title.empty() && !o.url.empty() && o.mimeType != 0;
}

}  // namespace

const QVPath Streamer::kLastPlayedBreadCrumbPath("6.3.7.10");
const QVPath Streamer::kLastProviderModePath("6.3.7.11");
const QVPath Streamer::kProviderLastPlayedPath("6.3.7.12.i");

QVPath Streamer::restoreLeaf(int mode, RestoreLeaf leaf) const {
  QVPath path(kProviderLastPlayedPath, static_cast<unsigned char>(leaf));
  path.setIndex(static_cast<unsigned char>(mode));
  return path;
}

void Streamer::getServiceRestore(StreamerRestoreObject& o, int mode) {
  o.mode = mode;
  o.type = StreamerRestoreObject::kServiceRestoreType;
  o.useUrl = false;
  if (!isRestoreRow(mode)) {
    DEBUG_TO(cstreamer) << "Streamer::getServiceRestore() no row for mode " << mode << std::endl;
    return;
  }
  tree_->get(restoreLeaf(mode, RestoreLeaf_Title), o.title);
  tree_->get(restoreLeaf(mode, RestoreLeaf_Url), o.url);
  tree_->get(restoreLeaf(mode, RestoreLeaf_MimeType), o.mimeType);
  tree_->get(restoreLeaf(mode, RestoreLeaf_BreadCrumb), o.breadCrumbs);
  tree_->get(restoreLeaf(mode, RestoreLeaf_PlayId), o.playId);
  // Radio stations found by search or by recent plays come back by URL.
  if ((mode == ProviderMode_TuneIn || mode == ProviderMode_VTuner) && o.breadCrumbs.empty() &&
      hasStream(o)) {
    o.useUrl = true;
  }
  DEBUG_TO(cstreamer) << "Streamer::getServiceRestore() " << o << std::flush;
}

bool Streamer::saveServiceRestore(const StreamerRestoreObject& o) {
  if (!isRestoreRow(o.mode)) {
    DEBUG_TO(cstreamer) << "Streamer::saveServiceRestore(StreamerRestoreObject&) no row for mode "
                        << o.mode << std::endl;
    return false;
  }
  // A row written leaf by leaf could pair a new title with an old
  // breadcrumb, and a restore would walk to the wrong item: every leaf is
  // checked before any is written.
  std::string breadCrumb = o.breadCrumbs;
  if (tree_->checkSet(restoreLeaf(o.mode, RestoreLeaf_BreadCrumb), breadCrumb) != 0) {
    DEBUG_TO(cstreamer)
        << "Streamer::saveServiceRestore(StreamerRestoreObject&) breadcrumb too long, "
           "stored empty"
        << std::endl;
    breadCrumb.clear();
  }
  const bool accepted =
      tree_->checkSet(kLastProviderModePath, o.mode) == 0 &&
      tree_->checkSet(restoreLeaf(o.mode, RestoreLeaf_Title), o.title) == 0 &&
      tree_->checkSet(restoreLeaf(o.mode, RestoreLeaf_Url), o.url) == 0 &&
      tree_->checkSet(restoreLeaf(o.mode, RestoreLeaf_MimeType), o.mimeType) == 0 &&
      tree_->checkSet(restoreLeaf(o.mode, RestoreLeaf_BreadCrumb), breadCrumb) == 0 &&
      tree_->checkSet(restoreLeaf(o.mode, RestoreLeaf_PlayId), o.playId) == 0;
  if (!accepted) {
    DEBUG_TO(cstreamer)
        << "Streamer::saveServiceRestore(StreamerRestoreObject&) not saved, a leaf refuses " << o
        << std::flush;
    return false;
  }
  tree_->set(kLastProviderModePath, o.mode, true);
  tree_->set(restoreLeaf(o.mode, RestoreLeaf_Title), o.title, true);
  tree_->set(restoreLeaf(o.mode, RestoreLeaf_Url), o.url, true);
  tree_->set(restoreLeaf(o.mode, RestoreLeaf_MimeType), o.mimeType, true);
  tree_->set(restoreLeaf(o.mode, RestoreLeaf_BreadCrumb), breadCrumb, true);
  tree_->set(restoreLeaf(o.mode, RestoreLeaf_PlayId), o.playId, true);
  DEBUG_TO(cstreamer) << "Streamer::saveServiceRestore(StreamerRestoreObject&) " << o << std::flush;
  return true;
}

void Streamer::clearServiceRestore(int mode) {
  if (!isRestoreRow(mode)) return;
  tree_->set(restoreLeaf(mode, RestoreLeaf_Title), std::string(), true);
  tree_->set(restoreLeaf(mode, RestoreLeaf_Url), std::string(), true);
  tree_->set(restoreLeaf(mode, RestoreLeaf_MimeType), 0, true);
  tree_->set(restoreLeaf(mode, RestoreLeaf_BreadCrumb), std::string(), true);
  tree_->set(restoreLeaf(mode, RestoreLeaf_PlayId), std::string(), true);
}

void Streamer::saveServiceRestore() {
  DEBUG_TO(cstreamer) << "Streamer::saveServiceRestore() " << std::endl;
  StreamerRestoreObject o;
  o.mode = providerMode();
  o.title = currStreamTitle();
  o.url = currStreamUrl();
  o.mimeType = currStreamMimeType();
  o.breadCrumbs = breadCrumbs_;
  o.useUrl = false;
  // A search result or a recent play cannot be found again by walking the
  // menus; it is replayed by its URL.
  const char* unwalkable = o.mode == ProviderMode_TuneIn   ? kTuneInSearchTitle
                           : o.mode == ProviderMode_VTuner ? kVTunerRecentTitle
                                                           : nullptr;
  if (unwalkable != nullptr && !o.breadCrumbs.empty()) {
    BreadCrumbList list;
    unpackBreadCrumbs(o.breadCrumbs, list);
    StreamerPair level;
    if (firstModuleLevel(list, level) && level.checksum() == breadCrumbChecksum(unwalkable)) {
      o.breadCrumbs.clear();
      o.useUrl = true;
    }
  }
  if (o.mode == ProviderMode_Pandora && o.breadCrumbs.empty()) return;
  StreamerRestoreObject prev;
  getServiceRestore(prev, o.mode);
  const std::string playing = modulePlayId();
  o.playId = o.url == prev.url && playing.empty() ? prev.playId : playing;
  // The breadcrumb's play id follows the item that plays now.
  const size_t mark = o.breadCrumbs.find(kPlayIdMark);
  if (mark != std::string::npos && !o.playId.empty() &&
      o.breadCrumbs.find(o.playId) == std::string::npos) {
    o.breadCrumbs = o.breadCrumbs.substr(0, mark + kPlayIdMarkLength) + o.playId;
  }
  saveServiceRestore(o);
}

bool Streamer::breadCrumbStartsWithMode(const StreamerRestoreObject& o, BreadCrumbList& list) {
  return !o.breadCrumbs.empty() && !list.empty() &&
         list.front().second == providerModeToSource(o.mode);
}

bool Streamer::isRestoreValid(const StreamerRestoreObject& o) {
  const std::string name = providerName(o.mode);
  const std::vector<int>& offered = mainMenu_->selectedModes();
  if (!name.empty() && std::find(offered.begin(), offered.end(), o.mode) == offered.end()) {
    return false;
  }
  BreadCrumbList list;
  if (!o.breadCrumbs.empty() && o.mode != ProviderMode_None) unpackBreadCrumbs(o.breadCrumbs, list);
  const bool startsWithMode = breadCrumbStartsWithMode(o, list);
  StreamerPair level;
  switch (o.mode) {
    case ProviderMode_None: return !o.breadCrumbs.empty() || hasStream(o);
    case ProviderMode_Pandora: return isAccountOk(StreamSource_Pandora) && startsWithMode;
    case ProviderMode_VTuner:
      if (o.useUrl) return hasStream(o);
      return startsWithMode && firstModuleLevel(list, level) &&
             level.id() != kVTunerUnrestorableLevelId;
    case ProviderMode_TuneIn:
      if (o.useUrl) return hasStream(o);
      return startsWithMode && firstModuleLevel(list, level);
    case ProviderMode_AirPlay:
    case ProviderMode_Party: return false;
    default: return startsWithMode;
  }
}

bool Streamer::canRestore(int mode) {
  StreamerRestoreObject o;
  getServiceRestore(o, mode);
  return isRestoreValid(o);
}

void Streamer::restartFromTopMenu(StreamSession& session) {
  session.clear();
  nowPlayingSession_.clear();
  breadCrumbs_.clear();
}

void Streamer::restoreByUrl(const StreamerRestoreObject& o, StreamSession& session,
                            StreamerJob& job) {
  restartFromTopMenu(session);
  if (!selectMainMenuItem(o.mode, session)) {
    postToTaskProc(Msg(StreamerEvent::RestoreBreadCrumbFailure, 0, 0));
    return;
  }
  bcModule().setCurrentServiceId(providerModeToCbid(o.mode));
  // GoTo to a play id selects the item of that play id and marks it playing.
  job.add(queueTask(StreamerTaskType::GoTo, session, 0, providerModeToSource(o.mode),
                    StreamerTask::kGoToPlayId, o.playId));
  job.add(queueTask(StreamerTaskType::PlayStream, session, 0, o.mimeType, 0, o.title, o.url));
  job.add(queueTaskDefault(StreamerTaskType::SendControl, 0, StreamerControl_MuteOff));
  job.add(queueTask(StreamerTaskType::GoToPlayView, session, 0));
}

void Streamer::restore(const StreamerRestoreObject& o, StreamSession& session, StreamerJob* job) {
  DEBUG_TO(cstreamer) << "Streamer::restore() " << o << std::flush;
  if (!isRestoreValid(o)) {
    postToTaskProc(Msg(StreamerEvent::RestoreBreadCrumbFailure, 0, 0));
    return;
  }
  StreamerJob untracked;
  StreamerJob& steps = job != nullptr ? *job : untracked;
  if (o.useUrl) {
    restoreByUrl(o, session, steps);
  } else if (o.mode == ProviderMode_None && o.breadCrumbs.empty()) {
    restartFromTopMenu(session);
    steps.add(queueTask(StreamerTaskType::PlayStream, session, 0, o.mimeType, 0, o.title, o.url));
    steps.add(queueTaskDefault(StreamerTaskType::SendControl, 0, StreamerControl_MuteOff));
    steps.add(queueTask(StreamerTaskType::GoToPlayView, session, 0));
  } else if (o.mode == ProviderMode_None) {
    steps.add(queueTask(StreamerTaskType::RestoreBreadCrumb, session, 0, 0, 0, o.breadCrumbs));
  } else {
    steps.add(queueTask(StreamerTaskType::RestoreBreadCrumb, session, 0, 0, 0, o.breadCrumbs));
    steps.add(queueTask(StreamerTaskType::GoToPlayView, session, 0));
  }
}
