// A soft button of a menu screen: a label and the soft key that shows it.
#pragma once

#include <string>

class MXButton {
 public:
  // The id of the first and second soft key; the null button has id 0.
  static constexpr int kNullId = 0;

  MXButton() = default;
  // An empty label is a broken invariant.
  MXButton(int id, const std::string& text);

  // The label in the current language, translated each time it is drawn.
  std::string text() const;
  int id() const { return id_; }

 private:
  std::string text_;
  int id_ = kNullId;
};

// Stands for an absent button; never drawn.
extern const MXButton theNullButton;
constexpr const char* kNullButtonText = "__NULL_BUTTON__";
