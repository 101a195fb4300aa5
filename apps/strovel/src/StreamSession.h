// The browse history of one client of the Streamer: one StreamContext per
// menu level, the top menu first and the current menu last. Replies to the
// client go to the state machine whose name is the session's name.
//
// Only what the menu-extension framework and the task record need stands here
// so far. Log lines go to "cstreamer".
#pragma once

#include <string>
#include <vector>

#include "StreamContext.h"

class StreamSession {
 public:
  static constexpr unsigned kInitialLinesPerPage = 5;

  explicit StreamSession(const std::string& name) : name_(name) {}

  const std::string& name() const { return name_; }
  unsigned linesPerPage() const { return linesPerPage_; }
  void setLinesPerPage(unsigned lines) { linesPerPage_ = lines; }
  bool listStale() const { return listStale_; }
  void setListStale(bool stale) { listStale_ = stale; }

  // Appends a new empty context bound to this session and returns it.
  StreamContext& pushContext();
  size_t contextCount() const { return context_.size(); }
  // The last context; asking an empty session is a broken invariant.
  StreamContext& currentContext();

  // The selected id of every context from the top, each followed by a blank.
  std::string historyString() const;
  // A multi-line dump for the logs.
  std::string info() const;

 private:
  std::vector<StreamContext> context_;
  unsigned linesPerPage_ = kInitialLinesPerPage;
  std::string name_;
  bool listStale_ = false;
};
