// One row of a menu level: a row a screen contributes, which points at the
// child screen it opens, or a row of the module's browse list, which points at
// the requester of the list (the Streamer, whose kind is 0) and carries the
// flag letters the module sent. How a row is drawn and what choosing it does
// follows from these fields.
#pragma once

#include <string>

class MenuExtension;

// The kind of a row. An empty preset slot is kind 7, which has no name.
enum MenuItemType : int {
  MenuItemType_Menu = 1,
  MenuItemType_Info = 2,
  MenuItemType_NowPlaying = 3,
  MenuItemType_TextEntry = 4,
  MenuItemType_TextString = 5,
};
constexpr int kMenuItemTypeEmptyPreset = 7;

class MenuItem {
 public:
  // The flag letters; a test asks whether the letter occurs anywhere.
  static constexpr char kChecked = '@';
  static constexpr char kInfo = '#';
  static constexpr char kTextEntry = '%';
  static constexpr char kActive = '+';
  static constexpr char kSelected = 's';
  static constexpr char kPlayable = 'p';
  static constexpr char kDirectory = 'd';
  static constexpr char kEmptyPreset = 'e';

  MenuItem() = default;
  MenuItem(unsigned id, const std::string& description, MenuExtension* pMx);

  unsigned id() const { return id_; }
  void setUid(const std::string& uid) { uid_ = uid; }
  const std::string& uid() const { return uid_; }
  const std::string& description() const { return description_; }
  void setDescription(const std::string& description) { description_ = description; }
  const std::string& flags() const { return flags_; }
  void setFlags(const std::string& flags) { flags_ = flags; }
  bool filter() const { return filter_; }
  void setFilter(bool filter) { filter_ = filter; }
  void setId(unsigned id) { id_ = id; }

  // The screen of the row; a row without one is a broken invariant.
  MenuExtension* mx() const;
  bool hasNoScreen() const { return pMx_ == nullptr; }
  // The screen's provider mode, 0 without a screen.
  int mode() const;
  int type() const;
  // Empties every field but the screen.
  void clear();

  bool isChecked() const { return hasFlag(kChecked); }
  bool isInfo() const { return hasFlag(kInfo); }
  bool isTextEntry() const { return hasFlag(kTextEntry); }
  bool isActive() const { return hasFlag(kActive); }
  bool isSelected() const { return hasFlag(kSelected); }
  bool isPlayable() const { return hasFlag(kPlayable); }
  bool isDirectory() const { return hasFlag(kDirectory); }
  bool isEmptyPreset() const;

  // Remove the first letter of its kind; true when there was one.
  bool clearActive() { return clearFlag(kActive); }
  bool clearSelected() { return clearFlag(kSelected); }

  // The description equals the service's name in the current language.
  bool isUsb() const { return isLabel("USB"); }
  bool isMediaServer() const { return isLabel("Media Server"); }
  bool isVTuner() const { return isLabel("vTuner"); }
  bool isSiriusXM() const { return isLabel("SiriusXM"); }
  bool isTuneIn() const { return isLabel("TuneIn"); }
  bool isPandora() const { return isLabel("Pandora"); }
  bool isParty() const { return isLabel("Party"); }

  // Rows are ordered by id alone; equality takes all six fields.
  bool operator<(const MenuItem& other) const { return id_ < other.id_; }
  bool operator==(const MenuItem& other) const;
  bool operator!=(const MenuItem& other) const { return !(*this == other); }

  // One line per field.
  std::string info() const;

 private:
  bool hasFlag(char letter) const { return flags_.find(letter) != std::string::npos; }
  bool clearFlag(char letter);
  bool isLabel(const char* label) const;

  MenuExtension* pMx_ = nullptr;
  unsigned id_ = 0;
  bool filter_ = false;
  std::string flags_;
  std::string description_;
  std::string uid_;
};
