// One menu level of a browse session: the rows a screen puts in front
// (START), the cached rows of the module's list (DEV) and the rows after it
// (END), each set ordered by row id, and the row the client selected.
//
// Only what the menu-extension framework needs stands here so far: adding
// START and END rows, the choice list and the selection's id.
#pragma once

#include <set>
#include <vector>

#include "MenuItem.h"

class StreamSession;

class StreamContext {
 public:
  explicit StreamContext(StreamSession* session) : pSession_(session) {}

  // Index -1 numbers the row with the next id of its set (size + 1); any
  // other index becomes the row's id. A row of the same id is replaced.
  void addStartChoice(const MenuItem& item, int index);
  void addEndChoice(const MenuItem& item, int index);

  // Appends every START row, every DEV row not hidden by the filter and every
  // END row, each set in id order; true when DEV holds the module's whole list.
  bool getChoiceList(std::vector<MenuItem>& out) const;

  const std::set<MenuItem>& startChoices() const { return start_; }
  const std::set<MenuItem>& endChoices() const { return end_; }
  unsigned selectedId() const { return selected_.id(); }

  StreamSession* session() const { return pSession_; }
  void setSession(StreamSession* session) { pSession_ = session; }

 private:
  static void addChoice(std::set<MenuItem>& choices, const MenuItem& item, int index);

  std::set<MenuItem> start_;
  std::set<MenuItem> dev_;
  std::set<MenuItem> end_;
  StreamSession* pSession_;
  unsigned maxDevChoices_ = 0;
  MenuItem selected_;
};
