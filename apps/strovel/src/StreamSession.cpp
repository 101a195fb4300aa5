/*
 * Keeps a client's menu levels as a vector of contexts, the last one being current, and renders
 * the selected ids as text for the logs.
 */
#include "StreamSession.h"

#include <sstream>

#include "FatalReport.h"
#include "dbstrm.h"

// The reference points into the vector: a later push may reallocate it and leave the reference
// dangling.
StreamContext& StreamSession::pushContext() {
  cstreamer << "StreamSession::pushContext()" << std::endl;
  context_.emplace_back(this);
  return context_.back();
}

StreamContext& StreamSession::currentContext() {
  ASSERT_MSG(!context_.empty(), "StreamSession " << name_ << " has no context");
  return context_.back();
}

std::string StreamSession::historyString() const {
  std::ostringstream text;
  for (const StreamContext& context : context_) text << context.selectedId() << " ";
  return text.str();
}

std::string StreamSession::info() const {
  std::ostringstream text;
  text << "\n=== SESSION INFO \n";
  text << "UI Name        : " << name_ << "\n";
  text << "Lines Per Page : " << linesPerPage_ << "\n\n";
  text << "Context List  (" << context_.size() << ") " << historyString() << "\n";
  return text.str();
}
