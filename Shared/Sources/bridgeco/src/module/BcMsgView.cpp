/*
 * Reduces the tags of a message view to a screen id and one joined text, and tells messages apart
 * by comparing those two. Assigning a view copies its tags and derives both values anew, while
 * set() stores both directly and leaves the tags alone, so they need not agree with the tags until
 * the next rebuild(). The tests look only at the stored id and text, never at the tags.
 */
#include "BcMsgView.h"

#include "BcDRC.h"

namespace {
// Screen ids of the tests that look at the text too.
constexpr uint32_t kCreateScreen = 79;
constexpr uint32_t kShareScreen = 83;
constexpr uint32_t kCreatedScreen = 92;
constexpr uint32_t kSubscriptionScreen = 230;
constexpr uint32_t kPandoraPromptScreen = 232;
constexpr uint32_t kPandoraNoticeScreen = 499;
}  // namespace

BcMsgView::BcMsgView(uint32_t screenId, const std::string& text) : screenId_(screenId), text_(text) {}

// The tags must be copied first, because rebuild() reads them from this object.
BcMsgView& BcMsgView::operator=(const BcView& view) {
  BcView::operator=(view);
  rebuild();
  return *this;
}

void BcMsgView::set(uint32_t screenId, const std::string& text) {
  screenId_ = screenId;
  if (screenId == kPandoraOptionsScreen) {
    text_ = "Pandora Options Menu is not available at this time.";
  } else if (screenId == kFeedbackScreen) {
    text_ = "Feedback is not allowed on shared stations.";
  } else {
    text_ = text;
  }
}

void BcMsgView::clear() {
  screenId_ = 0;
  text_.clear();
}

// A missing tag and an empty one both read as an empty string, which ends the loop. With line0
// "A", line1 "B" and line3 "C" the result is "A B": the gap at line2 hides line3.
std::string BcMsgView::lineText(const BcView& view) {
  std::string text;
  for (unsigned line = 0;; ++line) {
    std::string value = view.textValue("line" + std::to_string(line));
    if (value.empty()) break;
    if (line > 0) text += ' ';
    text += value;
  }
  return text;
}

// clear() here is this class's own, which leaves the tags in place for the two reads that follow.
void BcMsgView::rebuild() {
  clear();
  text_ = lineText(*this);
  screenId_ = screenIdOf(*this);
}

// A missing, negative or too large "scrid" gives 0, the same id as a cleared view. Digits followed
// by other characters still count, so "79x" gives 79.
uint32_t BcMsgView::screenIdOf(const BcView& view) { return bcDecimalOr<uint32_t>(view.textValue("scrid"), 0); }

bool BcMsgView::isValid() const {
  // The upper bound is tested first so that the cast to int cannot turn a large id negative.
  return screenId_ <= static_cast<uint32_t>(INT32_MAX) && BcDRC::isValidScreenId(static_cast<int>(screenId_));
}

// "Station 12" gives 12. "12 stations" gives 0, as does a text that ends in a blank, since no
// digits follow the last blank.
uint32_t BcMsgView::trailingNumber() const {
  size_t blank = text_.rfind(' ');
  return bcDecimalOr<uint32_t>(blank == std::string::npos ? text_ : text_.substr(blank + 1), 0);
}

// This test and the next go by the text alone, whatever the screen id.
bool BcMsgView::isSiriusUnauthorized() const { return text_ == "Sirius unauthorized stream or credentials"; }
bool BcMsgView::isPartyFull() const { return text_ == "Could not join party - Party Full"; }

// A search within the text, so other lines joined before or after the sentence do not matter.
bool BcMsgView::isPartyShareUnsupported() const {
  return screenId_ == kShareScreen && contains("This content can't be shared");
}
bool BcMsgView::isStationCreateFailed() const {
  return screenId_ == kCreateScreen &&
         (contains("Pandora - Station Create Failed!") || contains("Pandora - Station Create Error"));
}
bool BcMsgView::isCreatingStation() const { return is(kCreateScreen, "Creating Station..."); }
// Screen 92 also serves for added favorites, so the text has to decide.
bool BcMsgView::isStationCreated() const { return is(kCreatedScreen, "Station Created"); }
bool BcMsgView::isFavoriteAdded() const { return is(kCreatedScreen, "Favorite added"); }
bool BcMsgView::isPandoraRename() const { return is(kPandoraPromptScreen, "PandoraRenameFunction"); }
bool BcMsgView::isPandoraSearchWaiting() const {
  return is(kPandoraPromptScreen, "PandoraSearch Waiting for search string");
}
bool BcMsgView::isTrackBanned() const {
  return is(kPandoraNoticeScreen, "This track won't play again on this station");
}
bool BcMsgView::isTrackLiked() const { return is(kPandoraNoticeScreen, "Pandora will play more music like this"); }
bool BcMsgView::isStationDeleted() const {
  return is(kPandoraNoticeScreen, "Station deleted, please select a new station.");
}
bool BcMsgView::isStationSaved() const { return is(kPandoraNoticeScreen, "Station Saved"); }
bool BcMsgView::isRenameSharedStationRefused() const {
  return is(kPandoraNoticeScreen, "Unable to rename a shared station");
}
bool BcMsgView::isMaximumStations() const { return is(kPandoraNoticeScreen, "Maximum Stations Reached"); }
bool BcMsgView::isContextMenuUnavailable() const {
  return is(kPandoraNoticeScreen, "Context Menu Not Available");
}
bool BcMsgView::isPandoraSubscriptionError() const {
  // Screen 230 is enough by itself, while screen 79 also shows other messages and needs the exact
  // text.
  return screenId_ == kSubscriptionScreen || is(kCreateScreen, "Pandora Subscription Error");
}
