// One menu level of a browse session: the rows a screen puts in front
// (START), the cached rows of the module's list (DEV) and the rows after it
// (END), each set ordered by row id, the row the client selected, where the
// client's page starts, how the module reached the list and a cache of first
// letters for quick jumps. Module rows the keypads never show (no text,
// certain flag letters) stay cached but hidden, and are counted so the number
// of visible rows stays right. Log lines go to "cstrmctx".
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MenuItem.h"

class StreamSession;

// What a context reads of the session that holds it. The session implements
// it, so a context knows its session only through this and the session
// alone knows the contexts.
class ContextOwner {
 public:
  virtual const std::string& name() const = 0;
  virtual unsigned linesPerPage() const = 0;
  // The owner as the session that screens answer info texts for.
  virtual StreamSession& asSession() = 0;

 protected:
  ~ContextOwner() = default;
};

// The source numbering of the module's navigation commands; distinct from
// provider modes and from the module's service ids.
enum StreamSourceCode : unsigned {
  StreamSource_None = 0,
  StreamSource_AirPlay = 1,
  StreamSource_MediaServer = 3,
  StreamSource_InternetRadio = 5,
  StreamSource_LastFm = 6,
  StreamSource_Pandora = 7,
  StreamSource_Rhapsody = 8,
  StreamSource_SiriusXM = 9,
  StreamSource_TuneIn = 10,
  StreamSource_Usb = 11,
  StreamSource_Party = 13,
};

// The module navigation command that brought the module to a list.
class BcNavCmd {
 public:
  enum Cmd : int {
    eBcCmd_None = 0,
    eBcCmd_GoTo = 1,
    eBcCmd_Search = 2,
    eBcCmd_SelectRelative = 3,
    eBcCmd_Invalid = 6,
  };

  BcNavCmd() = default;
  BcNavCmd(int cmd, unsigned source, const std::string& text1, const std::string& text2)
      : cmd_(cmd), source_(source), text1_(text1), text2_(text2) {}

  int cmd() const { return cmd_; }
  unsigned source() const { return source_; }
  const std::string& text1() const { return text1_; }
  const std::string& text2() const { return text2_; }

  // cmd, its name, source, the source's name (GoTo only) and both texts quoted.
  std::string toString() const;

 private:
  int cmd_ = eBcCmd_None;
  unsigned source_ = StreamSource_None;
  std::string text1_;
  std::string text2_;
};

class StreamContext {
 public:
  explicit StreamContext(ContextOwner* owner) : owner_(owner) {}

  // Index -1 numbers the row with the next id of its set (size + 1); any
  // other index becomes the row's id. A different row of the same id is
  // replaced.
  void addStartChoice(const MenuItem& item, int index);
  void addEndChoice(const MenuItem& item, int index);
  // A module row under its own id, its 1-based position in the module's list.
  // A row outside 1..maxDevChoices is not part of the list and is dropped;
  // false then.
  bool addDevChoice(const MenuItem& item);
  // Removes the letter "s" from the first DEV row that carries it.
  void clearSelected();
  // The module's list changed: its cached rows, the letters jumped to in it
  // and the row selected in it go; the rows of screens and the page start
  // stay.
  void forgetModuleList();

  // The module's highest list position. When the list shrinks, cached rows
  // beyond its new end are dropped and the page start is kept inside it.
  void setMaxDevChoices(unsigned max);
  unsigned maxDevChoices() const { return maxDevChoices_; }
  bool haveAllDevChoices() const { return dev_.size() == maxDevChoices_; }
  unsigned filterCount() const { return filterCount_; }
  // Visible rows of the whole list, cached or not.
  unsigned size() const;

  unsigned startChoice() const { return startChoice_; }
  void setStartChoice(unsigned start) { startChoice_ = start; }
  unsigned linesPerPage() const;

  // The rows of the page at startChoice; true when the page is complete (it
  // is full or ends with the module list's last row).
  bool getPage(std::vector<MenuItem>& out) const;
  // Whether getPage would find the page without asking the module.
  bool havePage() const;
  // Appends every START row, every DEV row not hidden by the filter and every
  // END row, each set in id order; true when DEV holds the module's whole list.
  bool getChoiceList(std::vector<MenuItem>& out) const;

  // 1-based position of the selection in the choice list, 0 without one; the
  // list's length when the selected row is not in it.
  unsigned selectedChoiceId() const;
  // Selects row n (0-based) of the choice list. n must lie inside the list:
  // callers holding a position from the module or a stored path check it.
  MenuItem& selectedItem(unsigned n);
  const MenuItem& selected() const { return selected_; }
  unsigned selectedId() const { return selected_.id(); }
  MenuExtension* selectedMx() const { return selected_.mx(); }

  // The first DEV row with that play id.
  bool findByPlayId(const std::string& uid, MenuItem& out) const;
  // Moves the "+" mark of the row that plays now, in each of the three sets.
  void curPlayId(const std::string& uid);
  void curPlayId(unsigned id);
  // Rows that carry a play id are marked playing when theirs is uid and
  // unmarked otherwise; rows without one keep their marks.
  void followPlayId(const std::string& uid);
  // Removes the "+" mark from every module row.
  void clearCurPlay();

  // First letters already jumped to, case-blind. A letter is cached once:
  // caching one that is there stops the program with a broken-invariant
  // report, since the callers look it up first.
  void cacheJump(char letter, unsigned id);
  // Moves the page start to the cached row; false when the letter is unknown.
  bool jump(char letter);
  // Whether the letter is cached, without moving the page start.
  bool isJumpCached(char letter) const;

  void setBcCmd(int cmd, unsigned source, const std::string& text1, const std::string& text2) {
    bcCmd_ = BcNavCmd(cmd, source, text1, text2);
  }
  const BcNavCmd& bcCmd() const { return bcCmd_; }

  const std::set<MenuItem>& startChoices() const { return start_; }
  const std::set<MenuItem>& devChoices() const { return dev_; }
  const std::set<MenuItem>& endChoices() const { return end_; }

  StreamSession* session() const { return owner_ != nullptr ? &owner_->asSession() : nullptr; }
  void setSession(ContextOwner* owner) { owner_ = owner; }

  // A multi-line dump for the logs.
  std::string info() const;

 private:
  // Adds to one of the three sets, replacing a different row of the same id
  // and marking hidden module rows; an equal row leaves the set as it is.
  void addChoice(const MenuItem& item, std::set<MenuItem>& choices);
  // Removes the row of the item's id; the filter count follows the removed
  // row.
  void eraseChoice(const MenuItem& item, std::set<MenuItem>& choices);
  void addNumbered(const MenuItem& item, int index, std::set<MenuItem>& choices);
  // Marks a module row hidden when the keypads must not show it.
  void filter(MenuItem& item);
  // The DEV row at page position p, counting visible rows; end() when it is
  // not cached.
  std::set<MenuItem>::const_iterator findPageStart(unsigned p) const;
  // Clears "s" and "+" of the first row carrying "+".
  static void takePlayMark(MenuItem& row);
  static void clearPlayMark(std::set<MenuItem>& choices);
  static void markPlaying(std::set<MenuItem>& choices, std::set<MenuItem>::iterator at);
  static void replaceRow(std::set<MenuItem>& choices, std::set<MenuItem>::iterator at,
                         const MenuItem& row);

  std::set<MenuItem> start_;
  std::set<MenuItem> dev_;
  std::set<MenuItem> end_;
  ContextOwner* owner_;
  BcNavCmd bcCmd_;
  unsigned filterCount_ = 0;
  unsigned maxDevChoices_ = 0;
  std::string recoverPath_;
  MenuItem selected_;
  unsigned startChoice_ = 0;
  std::map<char, unsigned> jumpCache_;
};
