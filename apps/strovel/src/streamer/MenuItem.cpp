/*
 * Answers what a menu row is and how it is marked, from its flag letters, its description and the
 * screen it points at. Nothing derived is stored: a kind or a label is worked out at each call, so
 * new flags or a new description show at the next question. The screen is only pointed at, and a
 * row without one still answers its mode and kind; mx alone reports the lack.
 */
#include "MenuItem.h"

#include <sstream>

#include "FatalReport.h"
#include "Locale.h"
#include "MenuExtension.h"

REPORT_MODULE("apps/strovel/src/MenuItem.cpp");

// The line that the report of a row without a screen has always named; logs
// and scripts that read it rely on it.
constexpr int kNoScreenReportLine = 129;

MenuItem::MenuItem(unsigned id, const std::string& description, MenuExtension* pMx)
    : pMx_(pMx), id_(id), description_(description) {}

MenuExtension* MenuItem::mx() const {
  ASSERT_MSG_SHOWN_AT(kNoScreenReportLine, pMx_ != nullptr, "(pMx_!=__null)", "pMx is NULL!");
  return pMx_;
}

int MenuItem::mode() const { return pMx_ ? pMx_->mode() : 0; }

// The order of the tests decides for a row with several letters: "dp" with a requester of kind 0
// gives 1, since the directory letter is asked before the playable one.
int MenuItem::type() const {
  if (isEmptyPreset()) return kMenuItemTypeEmptyPreset;
  // A module row's requester answers 0 and leaves the kind to the flags.
  if (pMx_ && pMx_->type() != 0) return pMx_->type();
  if (isDirectory()) return MenuItemType_Menu;
  if (isInfo()) return MenuItemType_Info;
  if (isTextEntry()) return MenuItemType_TextEntry;
  if (isPlayable()) return MenuItemType_NowPlaying;
  return MenuItemType_TextString;
}

void MenuItem::clear() {
  id_ = 0;
  filter_ = false;
  flags_.clear();
  description_.clear();
  uid_.clear();
}

bool MenuItem::isEmptyPreset() const {
  return hasFlag(kEmptyPreset) || description_ == tr("---- empty ----") ||
         description_ == "Preset NOT stored" || description_ == tr("Preset NOT stored");
}

bool MenuItem::clearFlag(char letter) {
  const size_t at = flags_.find(letter);
  if (at == std::string::npos) return false;
  // One letter goes per call, so "ss" still tests as selected after a single clear.
  flags_.erase(at, 1);
  return true;
}

bool MenuItem::isLabel(const char* label) const { return description_ == tr(label); }

bool MenuItem::operator==(const MenuItem& other) const {
  return pMx_ == other.pMx_ && id_ == other.id_ && filter_ == other.filter_ &&
         flags_ == other.flags_ && description_ == other.description_ && uid_ == other.uid_;
}

std::string MenuItem::info() const {
  std::ostringstream text;
  text << "pMx_    : " << static_cast<const void*>(pMx_) << "\n";
  text << "id_     : " << id_ << "\n";
  text << "filter_ : " << (filter_ ? 1 : 0) << "\n";
  text << "flags_  : " << flags_ << "\n";
  text << "uid_    : " << uid_ << "\n";
  text << "description_ : " << description_ << "\n";
  return text.str();
}
