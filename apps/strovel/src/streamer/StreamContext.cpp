/*
 * Keeps the rows of one menu level and works out pages, positions and play marks from them. Module
 * rows enter through addDevChoice(), where filter() marks and counts those to hide; size() and the
 * paging code subtract hidden rows, so each change to a set has to keep filterCount_ in step with
 * the marks. The list's maximum has to be set before its rows are added, since rows beyond it are
 * dropped. Set elements are const, so changing a row means copying it, erasing the old one and
 * inserting the copy.
 */
#include "StreamContext.h"

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "FatalReport.h"
#include "MenuExtension.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/StreamContext.cpp");

namespace {

// Flag letters of module rows the keypads never show; case matters.
constexpr const char* kHiddenFlagLetters = "qByFXJxMNKVGYD";

// A listed letter hides the row wherever it stands, but "U" does so only alone or with a single
// "s": "sU" is hidden, "U+" is shown.
bool hiddenByFlags(const std::string& flags) {
  if (flags.find_first_of(kHiddenFlagLetters) != std::string::npos) return true;
  return flags == "U" || flags == "Us" || flags == "sU";
}

const char* cmdText(int cmd) {
  switch (cmd) {
    case BcNavCmd::eBcCmd_None: return "(None)";
    case BcNavCmd::eBcCmd_GoTo: return "(GoTo)";
    case BcNavCmd::eBcCmd_Search: return "(Search)";
    case BcNavCmd::eBcCmd_SelectRelative: return "(SelectRelative)";
    case BcNavCmd::eBcCmd_Invalid: return "(Invalid)";
    default: return "(Unknown)";
  }
}

const char* sourceText(unsigned source) {
  switch (source) {
    case StreamSource_AirPlay: return "(AirPlay)";
    case StreamSource_MediaServer: return "(DLNA)";
    case StreamSource_InternetRadio: return "(iRadio)";
    case StreamSource_LastFm: return "(last.fm)";
    case StreamSource_Pandora: return "(Pandora)";
    case StreamSource_Rhapsody: return "(Rhapsody)";
    case StreamSource_SiriusXM: return "(SiriusXM)";
    case StreamSource_TuneIn: return "(TuneIn)";
    case StreamSource_Usb: return "(USB)";
    default: return "(unknown)";
  }
}

// tolower() is undefined for negative values other than EOF, so a char above 127 has to pass
// through unsigned char first.
char jumpKey(char letter) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

// Appends rows of one set from its p-th row (1-based) on until out is full.
void appendFrom(const std::set<MenuItem>& choices, unsigned p, unsigned lines,
                std::vector<MenuItem>& out) {
  // p is unsigned, so 0 is refused before p - 1 can wrap. The limit applies to everything in out,
  // including rows that an earlier set put there.
  if (p == 0 || choices.size() < p) return;
  for (auto it = std::next(choices.begin(), p - 1); it != choices.end() && out.size() < lines;
       ++it) {
    out.push_back(*it);
  }
}

void printSet(std::ostream& text, const char* label, const std::set<MenuItem>& choices) {
  if (choices.empty()) return;
  text << label << "\n";
  for (const MenuItem& row : choices) {
    text << std::right << std::setw(4) << row.id() << "  " << (row.filter() ? "f" : " ") << "  "
         << std::left << std::setw(10) << row.uid() << "  " << std::setw(4) << row.flags() << "  "
         << std::setw(15) << (row.hasNoScreen() ? std::string("NULL") : row.mx()->name()) << "  "
         << row.description() << "\n";
  }
}

}  // namespace

std::string BcNavCmd::toString() const {
  std::ostringstream text;
  text << cmd_ << " " << cmdText(cmd_) << " " << source_ << " "
       << (cmd_ == eBcCmd_GoTo ? sourceText(source_) : "") << " \"" << text1_ << "\" \"" << text2_
       << "\"";
  return text.str();
}

// Only rows with a screen of type 0 are candidates. The function raises the count without looking
// at the present mark, so it must run once per stored row and on a cleared mark, as addChoice()
// arranges.
void StreamContext::filter(MenuItem& item) {
  if (item.hasNoScreen() || item.mx()->type() != 0) return;
  if (!item.description().empty() && !hiddenByFlags(item.flags())) return;
  item.setFilter(true);
  ++filterCount_;
  // The count may equal the maximum, when every module row is hidden, but not pass it: size()
  // subtracts it in unsigned arithmetic.
  ASSERT_MSG(filterCount_ <= maxDevChoices_, "Filter count > total number of choices");
}

void StreamContext::addChoice(const MenuItem& item, std::set<MenuItem>& choices) {
  auto stored = choices.find(item);
  if (stored != choices.end()) {
    // An equal row stays as it is: counting it again would leave the filter
    // count above the number of hidden rows.
    if (*stored == item) return;
    // insert() would keep the old row of the same id, so that row has to go first. Going through
    // eraseChoice() also takes a hidden old row off the count before filter() may count its
    // replacement.
    eraseChoice(*stored, choices);
  }
  MenuItem row = item;
  // The incoming row can be a copy of a hidden one, as in clearSelected(). Clearing the mark lets
  // filter() decide afresh, so that mark and count change together.
  row.setFilter(false);
  filter(row);
  choices.insert(row);
}

void StreamContext::eraseChoice(const MenuItem& item, std::set<MenuItem>& choices) {
  auto stored = choices.find(item);
  if (stored == choices.end()) return;
  if (stored->filter()) {
    // Checked before the decrement, because an unsigned count of 0 would wrap to a huge number.
    ASSERT_MSG_SHOWN(filterCount_ != 0, "filterCount_ != static_cast<unsigned>(~0)",
                     "Filter count < 0");
    --filterCount_;
  }
  choices.erase(stored);
}

// With index -1, a set holding ids 1 to 3 gives the new row id 4. That id is free as long as the
// ids run from 1 without gaps; an id already taken means replacement, as addChoice() does it.
void StreamContext::addNumbered(const MenuItem& item, int index, std::set<MenuItem>& choices) {
  MenuItem row = item;
  row.setId(index == -1 ? static_cast<unsigned>(choices.size() + 1) : static_cast<unsigned>(index));
  addChoice(row, choices);
}

void StreamContext::addStartChoice(const MenuItem& item, int index) {
  addNumbered(item, index, start_);
}

void StreamContext::addEndChoice(const MenuItem& item, int index) {
  addNumbered(item, index, end_);
}

bool StreamContext::addDevChoice(const MenuItem& item) {
  // Ids are 1-based list positions, and the paging code computes id - 1, so 0 cannot be let in.
  if (item.id() == 0 || item.id() > maxDevChoices_) {
    cstrmctx << "StreamContext::addDevChoice() row " << item.id() << " is outside the list 1.."
             << maxDevChoices_ << ", dropped" << std::endl;
    return false;
  }
  addChoice(item, dev_);
  return true;
}

void StreamContext::clearSelected() {
  for (const MenuItem& row : dev_) {
    if (!row.isSelected()) continue;
    MenuItem copy = row;
    copy.clearSelected();
    // row refers to the very element erased here, which is why the copy is made first. The loop's
    // iterator dies with it, so the function has to return instead of looking further.
    eraseChoice(row, dev_);
    addChoice(copy, dev_);
    return;
  }
}

void StreamContext::forgetModuleList() {
  dev_.clear();
  // maxDevChoices_ stays, so size() counts every module row as visible again until rows are added
  // and filtered anew.
  filterCount_ = 0;
  jumpCache_.clear();
  selected_ = MenuItem();
}

void StreamContext::setMaxDevChoices(unsigned max) {
  const bool shrinks = max < maxDevChoices_;
  maxDevChoices_ = max;
  if (!shrinks) return;
  // Rows past the new end no longer belong to the list; dropping them keeps
  // the filter count within the list and counting only rows still held.
  while (!dev_.empty() && std::prev(dev_.end())->id() > max) {
    eraseChoice(*std::prev(dev_.end()), dev_);
  }
  const unsigned rows = size();
  // The page start is 0-based: with 12 rows left, a start of 20 becomes 11, and with none left it
  // becomes 0.
  if (startChoice_ >= rows) startChoice_ = rows > 0 ? rows - 1 : 0;
}

// With 2 START rows, 1 END row and 100 module rows of which 4 are known to be hidden, the size is
// 99. Hidden rows are known only once cached, so the number can drop while the list is being
// loaded.
unsigned StreamContext::size() const {
  return static_cast<unsigned>(start_.size() + end_.size()) + maxDevChoices_ - filterCount_;
}

unsigned StreamContext::linesPerPage() const {
  ASSERT_MSG_SHOWN(owner_ != nullptr, "(pSession_ != __null)", "NULL session!");
  return owner_->linesPerPage();
}

// A row's id less the hidden rows before it is its position among the visible ones. With rows 1 to
// 5 cached and row 2 hidden, p = 2 finds row 3, since 3 - 1 = 2.
std::set<MenuItem>::const_iterator StreamContext::findPageStart(unsigned p) const {
  unsigned hidden = 0;
  for (auto it = dev_.begin(); it != dev_.end(); ++it) {
    if (it->filter()) {
      ++hidden;
      continue;
    }
    const unsigned position = it->id() - hidden;
    if (position == p) return it;
    // The first row of the page lies in a part of the list not cached yet.
    if (position > p) break;
  }
  return dev_.end();
}

bool StreamContext::getPage(std::vector<MenuItem>& out) const {
  out.clear();
  const unsigned lines = linesPerPage();
  bool complete = dev_.empty();
  unsigned p = startChoice_ + 1;
  // A page that begins among the START rows goes on with the first visible module row, so p
  // returns to 1. With 2 START rows, a page start of 0 and 5 lines, both are taken and 3 lines
  // remain for module rows.
  if (start_.size() > startChoice_) {
    appendFrom(start_, p, lines, out);
    p = 1;
  }
  if (out.size() < lines && !dev_.empty()) {
    auto it = findPageStart(p);
    if (it != dev_.end()) {
      // Starting one below the first id lets that row pass the gap test. With rows 4, 5 and 7
      // cached, the loop takes 4 and 5 and stops at 7, leaving the page incomplete. Hidden rows
      // also move prev on, so they do not look like gaps.
      unsigned prev = it->id() - 1;
      for (; it != dev_.end(); ++it) {
        if (it->id() - prev > 1) break;  // a row missing from the cache
        if (!it->filter()) out.push_back(*it);
        // Tested after hidden rows too: when the list ends in a hidden row, a page with fewer rows
        // than lines is still complete.
        if (out.size() == lines || it->id() == maxDevChoices_) {
          complete = true;
          break;
        }
        prev = it->id();
      }
    }
    // With every module row hidden there is no page start to find, and asking the module again
    // would bring nothing to show.
    if (filterCount_ == maxDevChoices_) complete = true;
  }
  if (out.size() < lines && !end_.empty()) appendFrom(end_, p, lines, out);
  return complete;
}

bool StreamContext::havePage() const {
  const unsigned lines = linesPerPage();
  size_t count = 0;
  unsigned p = startChoice_ + 1;
  if (start_.size() > startChoice_) {
    count = start_.size();
    p = 1;
  }
  if (count < lines) {
    auto it = findPageStart(p);
    if (it != dev_.end()) {
      unsigned prev = it->id() - 1;
      // Follows the same path as getPage() but counts rows instead of copying them; a gap before
      // the page is full means the module has to be asked.
      for (; it != dev_.end(); ++it) {
        if (it->id() - prev > 1) return false;
        if (!it->filter()) ++count;
        if (count == lines || it->id() == maxDevChoices_) return true;
        prev = it->id();
      }
    }
  }
  return count + end_.size() >= lines;
}

bool StreamContext::getChoiceList(std::vector<MenuItem>& out) const {
  out.insert(out.end(), start_.begin(), start_.end());
  for (const MenuItem& row : dev_) {
    if (!row.filter()) out.push_back(row);
  }
  out.insert(out.end(), end_.begin(), end_.end());
  // Compares cached rows, hidden ones included, with the list's length; the number of rows put in
  // out would fall short as soon as one is hidden.
  return dev_.size() == maxDevChoices_;
}

unsigned StreamContext::selectedChoiceId() const {
  if (selected_.id() == 0) return 0;
  std::vector<MenuItem> choices;
  getChoiceList(choices);
  // The result is a place in the visible list, not a row id: with module rows 1 and 3 visible, row
  // 2 hidden and no START rows, selecting id 3 gives 2.
  for (size_t i = 0; i < choices.size(); ++i) {
    if (!choices[i].filter() && choices[i].id() == selected_.id()) {
      return static_cast<unsigned>(i + 1);
    }
  }
  return static_cast<unsigned>(choices.size());
}

// The selection is a copy, so it outlives changes to the sets, and edits through the returned
// reference do not reach the stored rows.
MenuItem& StreamContext::selectedItem(unsigned n) {
  cstrmctx << "StreamContext::selectedItem() " << n << std::endl;
  std::vector<MenuItem> choiceList;
  getChoiceList(choiceList);
  const unsigned num = n;
  // The size is made signed for the message, so that an empty list reads as 0..-1 instead of a
  // huge upper bound.
  ASSERT_MSG_SHOWN(
      num < choiceList.size(), "(num < choiceList.size())",
      "StreamContext::selectedItem(): " << num << " is out of range 0.."
                                        << static_cast<long long>(choiceList.size()) - 1);
  selected_ = choiceList[num];
  cstrmctx << "StreamContext::selectedItem() set to " << selected_.id() << ", "
           << selected_.description() << std::endl;
  return selected_;
}

bool StreamContext::findByPlayId(const std::string& uid, MenuItem& out) const {
  const std::string& uidStr = uid;
  // Rows without a play id have an empty uid, so an empty search text would match the first of
  // them.
  ASSERT_MSG_SHOWN(!uidStr.empty(), "!uidStr.empty()", "playIdStr is empty!");
  for (const MenuItem& row : dev_) {
    if (row.uid() == uid) {
      out = row;
      return true;
    }
  }
  return false;
}

void StreamContext::replaceRow(std::set<MenuItem>& choices, std::set<MenuItem>::iterator at,
                               const MenuItem& row) {
  // Play marks change no filtering: the row goes back as it is.
  auto hint = choices.erase(at);
  // The row keeps its id and so its place, right before the element that followed the erased one,
  // which makes that element an exact hint. Iterators to other rows stay valid, and the marking
  // loops depend on this.
  choices.insert(hint, row);
}

void StreamContext::takePlayMark(MenuItem& row) {
  // A row the module's view and a play id both marked carries two marks.
  row.clearSelected();
  // One call may leave a second mark behind, so it is repeated until nothing is left to clear.
  while (row.clearActive()) {
  }
}

void StreamContext::clearPlayMark(std::set<MenuItem>& choices) {
  // One row plays: every row marked before loses its mark.
  for (auto it = choices.begin(); it != choices.end();) {
    // Taken before replaceRow() erases the element at it. The replacement is inserted before next,
    // so the loop does not visit it again.
    auto next = std::next(it);
    if (it->isActive()) {
      MenuItem row = *it;
      takePlayMark(row);
      replaceRow(choices, it, row);
    }
    it = next;
  }
}

void StreamContext::markPlaying(std::set<MenuItem>& choices, std::set<MenuItem>::iterator at) {
  // end() is an ordinary argument here, as the playing row need not be in every set. The second
  // test keeps a marked row from getting another "+".
  if (at == choices.end() || at->isActive()) return;
  MenuItem row = *at;
  row.setFlags(row.flags() + MenuItem::kActive);
  replaceRow(choices, at, row);
}

void StreamContext::curPlayId(const std::string& uid) {
  const std::string& uidStr = uid;
  cstrmctx << "StreamContext::curPlayId()         uidStr: " << uid
           << "    Session: " << (owner_ ? owner_->name() : std::string()) << std::endl;
  ASSERT_MSG_SHOWN(!uidStr.empty(), "!uidStr.empty()",
                   "Cannot set uid flag with empty UID string!");
  for (std::set<MenuItem>* choices : {&start_, &dev_, &end_}) {
    // Clearing has to come before the search: it replaces marked rows, and an iterator found
    // earlier could point to an erased one.
    clearPlayMark(*choices);
    auto it = std::find_if(choices->begin(), choices->end(),
                           [&uid](const MenuItem& row) { return row.uid() == uid; });
    markPlaying(*choices, it);
  }
}

void StreamContext::curPlayId(unsigned id) {
  cstrmctx << "StreamContext::curPlayId()         id: " << id
           << "    Session: " << (owner_ ? owner_->name() : std::string()) << std::endl;
  for (std::set<MenuItem>* choices : {&start_, &dev_, &end_}) {
    clearPlayMark(*choices);
    MenuItem key;
    // The sets are ordered by row id, so a blank item with only its id set is enough to find the
    // row.
    key.setId(id);
    markPlaying(*choices, choices->find(key));
  }
}

void StreamContext::followPlayId(const std::string& uid) {
  for (std::set<MenuItem>* choices : {&start_, &dev_, &end_}) {
    for (auto it = choices->begin(); it != choices->end();) {
      auto next = std::next(it);
      // Acts only on rows whose mark disagrees with uid: an unmarked match gains the "+", a marked
      // row with another play id loses it. Unlike curPlayId(), it marks every match instead of the
      // first in each set, and accepts an empty uid, which unmarks all rows that carry a play id.
      if (!it->uid().empty() && (it->uid() == uid) != it->isActive()) {
        MenuItem row = *it;
        if (row.isActive()) {
          takePlayMark(row);
        } else {
          row.setFlags(row.flags() + MenuItem::kActive);
        }
        replaceRow(*choices, it, row);
      }
      it = next;
    }
  }
}

// Leaves START and END rows alone and, unlike takePlayMark(), keeps the "s" of the rows it
// unmarks.
void StreamContext::clearCurPlay() {
  for (auto it = dev_.begin(); it != dev_.end();) {
    MenuItem row = *it;
    auto next = std::next(it);
    bool marked = false;
    while (row.clearActive()) marked = true;
    if (marked) replaceRow(dev_, it, row);
    it = next;
  }
}

void StreamContext::cacheJump(char letter, unsigned id) {
  cstrmctx << "StreamContext::jump() caching " << letter << "-->" << id << std::endl;
  // emplace() does not overwrite, so a letter already present shows up as ret.second being false;
  // "A" and "a" share one key.
  const auto ret = jumpCache_.emplace(jumpKey(letter), id);
  ASSERT_MSG_SHOWN(
      ret.second, "ret.second",
      "StreamContext::jump() could not add " << letter << "-->" << id << " to jump map\n");
}

bool StreamContext::isJumpCached(char letter) const {
  return jumpCache_.count(jumpKey(letter)) != 0;
}

// Cached ids are 1-based and page starts 0-based, so a letter cached with id 57 moves the start to
// 56. An unknown letter leaves the start where it was.
bool StreamContext::jump(char letter) {
  cstrmctx << "StreamContext::jump() jump to  " << letter << std::endl;
  auto found = jumpCache_.find(jumpKey(letter));
  if (found == jumpCache_.end()) return false;
  cstrmctx << "StreamContext::jump() found in cache, id #" << found->second << std::endl;
  // Row ids start at 1; a 0 from the module leaves the page at the top.
  startChoice_ = found->second > 0 ? found->second - 1 : 0;
  return true;
}

// Needs an owner, because linesPerPage() asserts one.
std::string StreamContext::info() const {
  std::ostringstream text;
  text << " * Session            " << (owner_ ? owner_->name() : std::string()) << "\n";
  text << "   `-- linesPerPage   " << linesPerPage() << "\n";
  text << "   size               " << size() << "\n";
  text << "   selected ID Num    " << selected_.id() << "\n";
  text << "   selected Desc     \"" << selected_.description() << "\"\n";
  text << "   selected Play ID   " << selected_.uid() << "\n";
  text << "   selected Item Type " << (selected_.hasNoScreen() ? 0 : selected_.type()) << "\n";
  if (!selected_.hasNoScreen() && selected_.mx()->type() == MenuItemType_Info) {
    const std::string infoText = selected_.mx()->info(owner_->asSession());
    text << "   selected Info      " << (infoText.empty() ? "EMPTY" : infoText) << "\n";
  }
  text << "   selected Item MX   "
       << (selected_.hasNoScreen() ? std::string("NULL") : selected_.mx()->name()) << "\n";
  text << "   startChoice_       " << startChoice_ << "\n";
  text << "   maxDevChoices_     " << maxDevChoices_ << "\n";
  text << "   filterCount_       " << filterCount_ << "\n";
  text << "   bcCmd_             " << bcCmd_.toString() << "\n";
  text << "   recoverPath_       " << recoverPath_ << "\n";
  printSet(text, "   START", start_);
  printSet(text, "   DEV", dev_);
  printSet(text, "   END", end_);
  return text.str();
}
