/*
 * Supplies the shared behaviour of the streamer's own menu screens and the variants for
 * information, menu, now-playing and text-entry screens. A request is either answered at once, by
 * a status event posted to the session under its name, or queued as a task for the session. The
 * request id travels along in both cases, so that an answer can be matched to its request.
 */
#include "MXCommon.h"

#include "BcModule.h"
#include "Locale.h"
#include "Msg.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"
#include "dbstrm.h"

namespace {
constexpr const char* kHiddenText = "<hidden>";
constexpr const char* kMissingField = "null";
}  // namespace

MXCommon::MXCommon(const std::string& name) : MenuExtension(name) {}

void MXCommon::reply(int event, int reqId, StreamSession& session) {
  // Reports MenuReply_Done without looking at any result, so call it only after the work is
  // finished.
  postMsg(session.name(), Msg(event, MenuReply_Done, reqId));
}

void MXCommon::getList(unsigned start, unsigned count, int reqId, StreamSession& session) {
  log("MXCommon::getList(", {start, count, reqId});
  // Only the start position is stored; no rows are fetched here, and count just appears in the
  // log.
  session.currentContext().setStartChoice(start);
  reply(StreamerEvent::GetListStatus, reqId, session);
}

void MXCommon::goBack(unsigned levels, int reqId, StreamSession& session) {
  log("MXCommon::goBack(", {levels, reqId});
  session.popContext(1);
  reply(StreamerEvent::GoBackStatus, reqId, session);
}

void MXCommon::goHome(int reqId, StreamSession& session) {
  log("MXCommon::goHome(", {reqId});
  queueTask(static_cast<int>(StreamerTaskType::GoHome), session, reqId, 0, 0);
}

void MXCommon::setUserText(unsigned index, const std::string& text, StreamSession& session) {
  // A password never reaches the logs.
  const bool hidden = isUserTextHidden(index, session);
  cmx << "MXCommon::setUserText(" << name() << ", " << (hidden ? kHiddenText : text) << ")"
      << std::endl;
  // An index beyond the existing fields is ignored; the list never grows here.
  if (index < userText_.size()) userText_[index] = text;
}

std::string MXCommon::getUserText(unsigned index, StreamSession&) {
  cmx << "MXCommon::getUserText(" << name() << ") -- index " << index << std::endl;
  if (userText_.empty()) return std::string();
  // With two fields, index 2 gives "null", whereas a screen without fields gives an empty text for
  // any index.
  return index < userText_.size() ? userText_[index] : kMissingField;
}

void MXCommon::sendControl(int control, int reqId, StreamSession&) {
  log("MXCommon::sendControl(", {control, reqId});
}

void MXCommon::select(int reqId, StreamSession& session) {
  log("MXCommon::select(", {reqId});
  MenuExtension::select(reqId, session);
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}

void MXCommon::selectItem(int n, int reqId, StreamSession& session) {
  log("MXCommon::selectItem(", {n, reqId});
  session.currentContext().selectedItem(static_cast<unsigned>(n));
  // A virtual call that works on the row just stored. For an MXInfo it posts InfoScreen, and the
  // reply below then supplies the status.
  select(reqId, session);
  reply(StreamerEvent::SelectItemStatus, reqId, session);
}

MXInfo::MXInfo(const std::string& name, const std::string& text) : MXCommon(name), text_(text) {}

// Translated at each call, unlike the text-entry prompt, which is translated once when it is
// stored.
const std::string MXInfo::info(StreamSession&) { return tr(text_); }

void MXInfo::goBack(unsigned levels, int reqId, StreamSession& session) {
  log("MXInfo::goBack(", {levels, reqId});
  MXCommon::goBack(levels, reqId, session);
}

void MXInfo::goHome(int reqId, StreamSession& session) {
  log("MXInfo::goHome(", {reqId});
  MXCommon::goHome(reqId, session);
}

void MXInfo::sendControl(int control, int reqId, StreamSession&) {
  log("MXInfo::sendControl(", {control, reqId});
}

void MXInfo::select(int reqId, StreamSession& session) {
  log("MXInfo::select(", {reqId});
  // Bypasses MXCommon::select, so selecting posts InfoScreen in place of SelectItemStatus.
  MenuExtension::select(reqId, session);
  postMsg(session.name(), Msg(StreamerEvent::InfoScreen, 0, 0));
}

MXMenu::MXMenu(const std::string& name) : MXCommon(name) {}

void MXMenu::selectItem(int n, int reqId, StreamSession& session) {
  log("MXMenu::selectItem(", {n, reqId});
  // Only queued: unlike MXCommon::selectItem, this neither changes the context nor posts a status
  // itself.
  queueTask(static_cast<int>(StreamerTaskType::SelectAbsoluteItem), session, reqId,
            static_cast<unsigned>(n), 0);
}

MXNowPlaying::MXNowPlaying(const std::string& name) : MXCommon(name) {}

void MXNowPlaying::select(int reqId, StreamSession& session) {
  // The selection is answered first; the stream type read comes after it and does not hold it up.
  MXCommon::select(reqId, session);
  // Before the module link exists there is no play view to refresh.
  if (BcModule* module = theBcModule()) module->reg81_streamFileTypeRead();
}

MXTextEntry::MXTextEntry(const std::string& name, const std::string& prompt) : MXCommon(name) {
  help_.push_back(tr(prompt));
}

void MXTextEntry::goBack(unsigned levels, int reqId, StreamSession& session) {
  log("MXTextEntry::goBack(", {levels, reqId});
  MXCommon::goBack(levels, reqId, session);
}

void MXTextEntry::selectItem(int n, int reqId, StreamSession& session) {
  log("MXTextEntry::selectItem(", {n, reqId});
  queueTask(static_cast<int>(StreamerTaskType::SelectAbsoluteItem), session, reqId,
            static_cast<unsigned>(n), 0);
}

// Replaces the whole help list, including the prompt from the constructor, with a single line.
void MXTextEntry::setHelp(const std::string& text) { help_.assign(1, tr(text)); }
