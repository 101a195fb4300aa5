/*
 * Keeps the rows of one menu level in id-ordered sets and joins them into one list.
 */
#include "StreamContext.h"

void StreamContext::addChoice(std::set<MenuItem>& choices, const MenuItem& item, int index) {
  MenuItem row = item;
  row.setId(index == -1 ? static_cast<unsigned>(choices.size() + 1) : static_cast<unsigned>(index));
  // std::set::insert keeps an equal element already present, so the old row must go first.
  choices.erase(row);
  choices.insert(row);
}

void StreamContext::addStartChoice(const MenuItem& item, int index) {
  addChoice(start_, item, index);
}

void StreamContext::addEndChoice(const MenuItem& item, int index) { addChoice(end_, item, index); }

bool StreamContext::getChoiceList(std::vector<MenuItem>& out) const {
  out.insert(out.end(), start_.begin(), start_.end());
  for (const MenuItem& row : dev_) {
    if (!row.filter()) out.push_back(row);
  }
  out.insert(out.end(), end_.begin(), end_.end());
  // Counts hidden rows too.
  return dev_.size() == maxDevChoices_;
}
