/*
 * Holds a session's way through the menus as a stack of contexts. The front is the top menu, the
 * back is the list shown now, and the row selected in one context is the menu that the next one
 * shows. Titles, types and screens of the current list are therefore read from the context before
 * the back. Going deeper means selecting a row first and pushing a context after it. The stack
 * must not become empty, since many methods use its front or back unchecked.
 */
#include "StreamSession.h"

#include <algorithm>
#include <sstream>

#include "FatalReport.h"
#include "Locale.h"
#include "MenuExtension.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/StreamSession.cpp");

namespace {

// Top-menu rows whose text names a source of the module, compared untranslated.
struct TopMenuSource {
  const char* description;
  StreamSourceCode source;
};
constexpr TopMenuSource kTopMenuSources[] = {
    {"SiriusXM", StreamSource_SiriusXM}, {"vTuner", StreamSource_InternetRadio},
    {"Pandora", StreamSource_Pandora},   {"Media Server", StreamSource_MediaServer},
    {"TuneIn", StreamSource_TuneIn},     {"USB", StreamSource_Usb},
    {"AirPlay", StreamSource_AirPlay},
};

}  // namespace

StreamSession::StreamSession(const std::string& name, TopLevel& topLevel, Kind kind)
    : topLevel_(&topLevel), name_(name), kind_(kind) {
  // Called from the body, when the name and the other initialized members are ready, because the
  // top level is handed this session to fill.
  openTopLevel();
}

// Updates every level, not just the one shown, so a list uncovered by popContext() already has the
// right mark.
void StreamSession::followPlayId(const std::string& uid) {
  for (StreamContext& context : context_) context.followPlayId(uid);
}

StreamContext& StreamSession::pushContext() {
  DEBUG_TO(cstreamer) << "StreamSession::pushContext()" << std::endl;
  context_.emplace_back(this);
  return context_.back();
}

void StreamSession::popContext(int n) {
  DEBUG_TO(cstreamer) << "StreamSession::popContext() " << n << std::endl;
  // Stops at the top level even when n is larger than the depth; zero or a negative n removes
  // nothing.
  for (int i = 0; i < n && !atTop(); ++i) context_.pop_back();
}

void StreamSession::popToTop() {
  while (!atTop()) popContext(1);
}

void StreamSession::clear() {
  DEBUG_TO(cstreamer) << "StreamSession::clear() " << name_ << std::endl;
  openTopLevel();
}

void StreamSession::openTopLevel() {
  context_.clear();
  topLevel_->openTopLevel(*this);
  // A top level that pushes nothing still leaves one empty context, which keeps front() and back()
  // valid.
  if (context_.empty()) pushContext();
  ASSERT_MSG(context_.size() == 1,
             "StreamSession " << name_ << " opened " << context_.size() << " top levels");
}

const StreamContext* StreamSession::previousContext() const {
  return atTop() ? nullptr : &context_[context_.size() - 2];
}

std::string StreamSession::title() const {
  const StreamContext* previous = previousContext();
  return previous ? previous->selected().description() : std::string();
}

std::string StreamSession::parentTitle() const {
  // With three contexts, title() reads the selection of the second and this reads that of the
  // first; with two or fewer, the current list has no titled parent.
  if (context_.size() <= 2) return std::string();
  return context_[context_.size() - 3].selected().description();
}

int StreamSession::selectedType() const {
  const StreamContext* previous = previousContext();
  return previous ? previous->selected().type() : MenuItemType_Menu;
}

// For callers that know they are below the top; currentMxOrNull() also covers the top itself and a
// selected row without a screen.
MenuExtension* StreamSession::currentMx() const {
  ASSERT_MSG(!atTop(), "StreamSession " << name_ << " has no menu below its top");
  return previousContext()->selectedMx();
}

MenuExtension* StreamSession::currentMxOrNull() const {
  const StreamContext* previous = previousContext();
  if (previous == nullptr || previous->selected().hasNoScreen()) return nullptr;
  return previous->selectedMx();
}

unsigned StreamSession::previousSelectedId() const {
  const StreamContext* previous = previousContext();
  return previous ? previous->selectedId() : 1;
}

unsigned StreamSession::currentSelectedId() const { return context_.back().selectedId(); }

unsigned StreamSession::totalChoices() const { return context_.back().size(); }

std::vector<unsigned> StreamSession::history() const {
  std::vector<unsigned> ids;
  for (const StreamContext& context : context_) ids.push_back(context.selectedId());
  return ids;
}

std::string StreamSession::historyString() const {
  std::ostringstream text;
  for (unsigned id : history()) text << id << " ";
  return text.str();
}

void StreamSession::copyContexts(const StreamSession& other, size_t n) {
  // Takes at least the top level and at most what the other session has: of 3 contexts, n = 0
  // copies 1 and n = 9 copies 3.
  const size_t count = std::min(std::max<size_t>(n, 1), other.context_.size());
  context_.assign(other.context_.begin(), other.context_.begin() + count);
}

bool StreamSession::copyContextList(const StreamSession& other) {
  DEBUG_TO(cstreamer) << "StreamSession::copyContextList() copying from " << other.name_ << " to "
                      << name_ << std::endl;
  if (&other != this) context_ = other.context_;
  // Copied contexts still name the other session as their owner and would use its lines per page,
  // so each is bound to this one.
  for (StreamContext& context : context_) context.setSession(this);
  DEBUG_TO(cstreamer) << "StreamSession::copyContextList() New " << name_
                      << " history: " << historyString() << std::endl;
  if (context_.size() < 2) return false;
  const std::string& top = context_.front().selected().description();
  // True only when the copied path leads below the top into something other than these two menus.
  // The texts are translated before comparing, unlike those of kTopMenuSources.
  return top != tr("Now Playing") && top != tr("Settings");
}

StreamSourceCode StreamSession::topMenuMode() const {
  if (context_.size() < 2) return StreamSource_None;
  const StreamContext& top = context_.front();
  const unsigned selectedChoiceId = top.selectedChoiceId();
  // The position is 0 when nothing is selected or the list is empty; either would make the index
  // below wrap.
  ASSERT_MSG_SHOWN(selectedChoiceId > 0, "(context_.begin()->selectedChoiceId() > 0)",
                   "No selected ID in top menu Context!" << info());
  std::vector<MenuItem> choices;
  top.getChoiceList(choices);
  // Positions are 1-based and at most the list's length, so position 3 reads choices[2]. A row
  // whose text is not in the table ends in StreamSource_None.
  const std::string& description = choices[selectedChoiceId - 1].description();
  for (const TopMenuSource& entry : kTopMenuSources) {
    if (description == entry.description) return entry.source;
  }
  return StreamSource_None;
}

std::string StreamSession::info() const {
  std::ostringstream text;
  text << "\n=== SESSION INFO \n";
  text << "UI Name        : " << name_ << "\n";
  text << "Lines Per Page : " << linesPerPage_ << "\n\n";
  text << "Context List  (" << context_.size() << ") " << historyString() << "\n";
  for (const StreamContext& context : context_) text << context.info() << "\n";
  return text.str();
}
