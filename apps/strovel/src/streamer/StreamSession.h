// The browse history of one client of the Streamer: one StreamContext per
// menu level, the top menu first and the current menu last. A session always
// has its top level: it is made with it, and nothing that drops levels drops
// that one. Replies to the client go to the state machine whose name is the
// session's name; the session also carries the client's page size and
// whether the client must fetch its list again. Log lines go to "cstreamer".
#pragma once

#include <string>
#include <vector>

#include "StreamContext.h"

class StreamSession;

// What opens a session's top level. The Streamer gives it: the top menu,
// with its rows as they are at that moment.
class TopLevel {
 public:
  // Adds the top level to a session that has no level yet: one level, the
  // top menu's rows in it. Adding none leaves the session one empty level
  // (there is no top menu yet).
  virtual void openTopLevel(StreamSession& session) = 0;

 protected:
  ~TopLevel() = default;
};

class StreamSession : public ContextOwner {
 public:
  static constexpr unsigned kInitialLinesPerPage = 5;

  // Whose history a session is: a keypad's (its UI machine's, which shows
  // screens), the Streamer's own (its mirror of the module's path and the
  // now-playing history) or the system machine's. Only a keypad is shown a
  // screen; the others hear of what happens through events.
  enum class Kind { Keypad, Streamer, System };

  // A session opens its top level at once; it keeps topLevel to open it
  // again, so topLevel outlives it. One made without a kind is a keypad's;
  // the kind stays what it was made with.
  StreamSession(const std::string& name, TopLevel& topLevel, Kind kind = Kind::Keypad);
  // Contexts point back at their session, so a session is not copied.
  StreamSession(const StreamSession&) = delete;
  StreamSession& operator=(const StreamSession&) = delete;

  Kind kind() const { return kind_; }

  // Each cached list marks only the row of that play id as playing.
  void followPlayId(const std::string& uid);

  const std::string& name() const override { return name_; }
  unsigned linesPerPage() const override { return linesPerPage_; }
  StreamSession& asSession() override { return *this; }
  void setLinesPerPage(unsigned lines) { linesPerPage_ = lines; }
  bool listStale() const { return listStale_; }
  // How the client shows lists: 0 not yet known, 1 whole lists on request,
  // 2 paged screens; screens word their prompts by it.
  int displayStyle() const { return displayStyle_; }
  void setDisplayStyle(int style) { displayStyle_ = style; }
  void setListStale(bool stale) { listStale_ = stale; }

  std::vector<StreamContext> contextList() const { return context_; }
  // One or more.
  size_t contextCount() const { return context_.size(); }
  // The first and the last context: the top level, and the current one.
  StreamContext& topContext() { return context_.front(); }
  StreamContext& currentContext() { return context_.back(); }
  std::vector<StreamContext>::iterator begin() { return context_.begin(); }
  std::vector<StreamContext>::iterator end() { return context_.end(); }
  std::vector<StreamContext>::const_iterator begin() const { return context_.begin(); }
  std::vector<StreamContext>::const_iterator end() const { return context_.end(); }

  // Appends a new empty context bound to this session and returns it.
  StreamContext& pushContext();
  // Removes up to n contexts from the end, never the top level: popping
  // stops there. n of 0 or less changes nothing.
  void popContext(int n);
  void popToTop();
  // Back to a new top level: every level goes and the top level opens
  // again, its rows as the top menu has them now.
  void clear();
  bool atTop() const { return context_.size() < 2; }
  // What opens this session's top level.
  TopLevel& topLevel() const { return *topLevel_; }

  // The selected description of the previous context (the current menu's
  // title) and of the one before it; empty where there is none.
  std::string title() const;
  std::string parentTitle() const;
  // The kind of the row that opened the current menu; a menu at the top.
  int selectedType() const;
  // The screen that owns the current menu; callers ask atTop first.
  MenuExtension* currentMx() const;
  // The same, or null at the top or when the row that opened the current
  // menu has no screen.
  MenuExtension* currentMxOrNull() const;
  // The id selected in the previous context, 1 at the top.
  unsigned previousSelectedId() const;
  // The id selected in the current context, 0 without one.
  unsigned currentSelectedId() const;
  // Visible rows of the current menu.
  unsigned totalChoices() const;

  // The selected id of every context from the top.
  std::vector<unsigned> history() const;
  // The same, each id followed by a blank.
  std::string historyString() const;

  // Copies of the first n contexts of other, at least its top level; they
  // still read their page size from other.
  void copyContexts(const StreamSession& other, size_t n);
  // Copies of all contexts of other, its top level first, bound to this
  // session. True when other has walked below a top-menu row other than
  // "Now Playing" and "Settings".
  bool copyContextList(const StreamSession& other);

  // The source chosen in the top menu, 0 at the top or for any other row.
  StreamSourceCode topMenuMode() const;

  // A multi-line dump for the logs.
  std::string info() const;

 private:
  // Drops every level and has topLevel_ open the top level.
  void openTopLevel();
  const StreamContext* previousContext() const;

  TopLevel* topLevel_;
  std::vector<StreamContext> context_;
  unsigned linesPerPage_ = kInitialLinesPerPage;
  std::string name_;
  Kind kind_ = Kind::Keypad;
  bool listStale_ = false;
  int displayStyle_ = 0;
};
