// The top menu's provider table: which music services the top menu offers, in
// which order, and which could be added. Both lists are published in the
// variable tree under 6.3.10 as text ("Pandora:SiriusXM:"), so a configuration
// client can read them and write a new selection; the selection persists.
#pragma once

#include <string>
#include <vector>

#include "QVPath.h"
#include "QVString.h"
#include "QVTree.h"

class MainMenu {
 public:
  static const QVPath kBranchPath;       // 6.3.10
  static const QVPath kNotSelectedPath;  // 6.3.10.0
  static const QVPath kSelectedPath;     // 6.3.10.1

  // The one table, made on first use and never destroyed.
  static MainMenu& instance();

  // Fills the default selection, publishes the variables and applies a
  // restored selection, in the program's tree unless another is given.
  // Needs 6.3 in the tree.
  void init(QVTree& tree = theQVTree);

  const std::vector<int>& selectedModes() const { return selected_; }
  const std::vector<int>& notSelectedModes() const { return notSelected_; }
  // Replaces the selection by the providers parsed from text (which the
  // parse consumes) and recomputes the not-selected list.
  void setSelected(std::string& text);
  void updateNotSelected(const std::vector<int>& selected);

  // Each name followed by ":"; ids without a name are skipped; an empty list
  // is ":".
  static std::string toString(const std::vector<int>& list);
  // The ids of the names before each ":"; unknown names and the text after
  // the last ":" are dropped.
  static std::vector<int> parse(std::string& text);
  // The empty text for an id without a name.
  static std::string providerName(int id);
  // 0 for "Party" and any unknown name.
  static int providerId(const std::string& name);

  // The selection variable: a write rebuilds both lists and stores the
  // canonical text of the selection.
  class QVMainMenuSelectString : public QVString {
   public:
    QVMainMenuSelectString(MainMenu* menu, const std::string& value);
    using QVString::set;
    // 1 when the value equals the previous one, else 0; never rejected.
    int set(const std::string& value, bool check) override;

   private:
    MainMenu* menu_;
  };

  MainMenu() = default;
  MainMenu(const MainMenu&) = delete;
  MainMenu& operator=(const MainMenu&) = delete;

 private:
  std::vector<int> selected_;
  std::vector<int> notSelected_;
  QVTree* tree_ = &theQVTree;
};
