// The Streamer's breadcrumbs: the text of the now-playing history, its
// parse, and keeping the history in step with what the module plays.
#include "BcModule.h"
#include "Streamer.h"
#include "StreamerEvent.h"
#include "dbstrm.h"

void Streamer::packBreadCrumbs() {
  breadCrumbs_ = BREADCRUMB_Pack(nowPlayingSession_);
  cstreamer << "Streamer::packBreadCrumbs()    breadcrumb: " << breadCrumbs_ << std::endl;
}

void Streamer::unpackBreadCrumbs(const std::string& bcStr, BreadCrumbList& out) {
  // Stored texts come from flash and favourites: a damaged one restores
  // nothing instead of stopping the program.
  if (!BREADCRUMB_Parse(bcStr, out)) {
    cstreamer << "Streamer::unpackBreadCrumbs() damaged breadcrumb \"" << bcStr << "\""
              << std::endl;
    return;
  }
  // The top menu's order may have changed since the text was written.
  if (!BREADCRUMB_HasMenuLevel(bcStr)) return;
  const int line = topMenuLine(sourceToProviderMode(out[0].second));
  if (line < 0) return;
  cstreamer << "Streamer::unpackBreadCrumbs() original breadcrumb: " << bcStr << std::endl;
  out[1].second = line;
  cstreamer << "Streamer::unpackBreadCrumbs() new top menu breadcrumb: "
            << BREADCRUMB_ReplaceTopMenuId(bcStr, static_cast<unsigned>(line)) << std::endl;
}

void Streamer::reconcileBreadCrumbs() {
  const std::string pid = bcModule().curPlayId();
  if (pid.empty() || nowPlayingSession_.contextCount() < 2) return;
  StreamContext& context = *(nowPlayingSession_.end() - 2);
  if (pid == context.selected().uid()) return;
  cstreamer << "Streamer::reconcileBreadCrumbs() current pid " << pid << " != selected pid "
            << context.selected().uid() << std::endl;
  // After Next or Previous the module plays a neighbour of the chosen item.
  const std::string channel = bcModule().channel();
  std::vector<MenuItem> choices;
  context.getChoiceList(choices);
  for (size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].description() != channel) continue;
    context.clearCurPlay();
    context.selectedItem(static_cast<unsigned>(i));
    return;
  }
  cstreamer << "Streamer::reconcileBreadCrumbs()  -- could not find \"" << channel
            << "\" in menu choices" << std::endl
            << " Context Object 1: " << context.info() << std::endl;
}

void Streamer::updateBreadCrumbs() {
  reconcileBreadCrumbs();
  packBreadCrumbs();
}

void Streamer::nowPlayingSession(StreamSession& from) {
  nowPlayingSession_.copyContextList(from);
  updateBreadCrumbs();
}

void Streamer::curPlayId(const std::string& pid) {
  if (pid.empty()) return;
  // Every client's copy of a list shows what the module plays, not what it
  // played when the copy was made.
  session_.followPlayId(pid);
  for (StreamSession* client : clientSessions_) client->followPlayId(pid);
  if (nowPlayingSession_.atTop()) return;
  (nowPlayingSession_.end() - 2)->curPlayId(pid);
  StreamContext& top = nowPlayingSession_.topContext();
  top.curPlayId(top.selectedChoiceId());
  if (pid == lastPlayId_) return;
  lastPlayId_ = pid;
  updateBreadCrumbs();
}

void Streamer::clearBreadCrumbs() {
  const std::string old = breadCrumbs_;
  breadCrumbs_.clear();
  if (old.empty()) return;
  cstreamer << "Streamer::clearBreadCrumbs()  BreadCrumbs changed from " << old << " to "
            << breadCrumbs_ << std::endl;
  tree_->set(kLastPlayedBreadCrumbPath, breadCrumbs_, false);
  broadcast(Msg(StreamerEvent::BreadCrumbChange, 0, 0));
}

bool Streamer::selectNowPlayingItem(int n) {
  if (nowPlayingSession_.contextCount() < 2) return false;
  nowPlayingSession_.popContext(1);
  StreamContext& context = nowPlayingSession_.currentContext();
  const bool reachable = n >= 0 && context.selectedId() >= static_cast<unsigned>(n);
  if (reachable) context.setStartChoice(static_cast<unsigned>(n));
  nowPlayingSession_.pushContext();
  return reachable;
}
