// The message view of the streaming module (an error, a confirmation, a
// prompt): the view's tags together with its screen id and its lines joined
// into one text, and the tests that tell which message the module shows.
#pragma once

#include <cstdint>
#include <string>

#include "BcView.h"

class BcMsgView : public BcView {
 public:
  // Screens whose text the module gives in words the user should not see.
  static constexpr uint32_t kPandoraOptionsScreen = 253;
  static constexpr uint32_t kFeedbackScreen = 263;

  BcMsgView(uint32_t screenId = 0, const std::string& text = std::string());

  // Copies the tags, then rebuilds screen id and text from them.
  BcMsgView& operator=(const BcView& view);

  uint32_t screenId() const { return screenId_; }
  std::string text() const { return text_; }

  // Stores both; screens 253 and 263 get their own text instead.
  void set(uint32_t screenId, const std::string& text);
  // Screen id 0 and empty text; the tags stay.
  void clear();
  // Text from the tags "line0", "line1", ... up to the first missing or empty
  // one, joined by blanks; screen id from the tag "scrid". No replacements.
  void rebuild();

  bool isEmpty() const { return screenId_ == 0 && text_.empty(); }
  bool isValid() const;
  // The number after the last blank (the whole text without one); 0 when
  // that is no number.
  uint32_t trailingNumber() const;

  bool isScreen93() const { return screenId_ == 93; }
  bool isScreen99() const { return screenId_ == 99; }
  bool isTuneInSearch() const { return screenId_ == 132; }
  bool isScreen233() const { return screenId_ == 233; }
  bool isPandoraNotAvailable() const { return screenId_ == 234; }
  bool isScreen250() const { return screenId_ == 250; }
  bool isPandoraOptionsUnavailable() const { return screenId_ == kPandoraOptionsScreen; }
  bool isFeedbackNotAllowed() const { return screenId_ == kFeedbackScreen; }
  bool isScreen498() const { return screenId_ == 498; }

  bool isSiriusUnauthorized() const;
  bool isPartyFull() const;

  bool isPartyShareUnsupported() const;
  bool isStationCreateFailed() const;
  bool isCreatingStation() const;
  bool isStationCreated() const;
  bool isFavoriteAdded() const;
  bool isPandoraRename() const;
  bool isPandoraSearchWaiting() const;
  bool isTrackBanned() const;
  bool isTrackLiked() const;
  bool isStationDeleted() const;
  bool isStationSaved() const;
  bool isRenameSharedStationRefused() const;
  bool isMaximumStations() const;
  bool isContextMenuUnavailable() const;
  bool isPandoraSubscriptionError() const;

  // The text and screen id of a view's tags, as rebuild() takes them.
  static std::string lineText(const BcView& view);
  static uint32_t screenIdOf(const BcView& view);

 private:
  bool is(uint32_t screenId, const char* text) const { return screenId_ == screenId && text_ == text; }
  bool contains(const char* text) const { return text_.find(text) != std::string::npos; }

  uint32_t screenId_;
  std::string text_;
};
