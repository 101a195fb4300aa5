/*
 * Settles a request once: answer, fail and withdraw all close it through open_, and whichever
 * comes first silences the others.
 */
#include "StreamerRequest.h"

#include "MenuExtension.h"
#include "Msg.h"
#include "StreamerEvent.h"
#include "StreamerTask.h"

StreamerRequest::StreamerRequest(StreamerTaskType type, const std::string& machine, int reqId)
    : failureEvent_(StreamerTask::statusReplyOf(type)),
      machine_(machine),
      reqId_(reqId),
      open_(true) {}

bool StreamerRequest::answer(int event, int status) {
  if (!open_) return false;
  open_ = false;
  MenuExtension::postMsg(machine_, Msg(event, status, reqId_));
  return true;
}

void StreamerRequest::fail() {
  // With no status event for the type there is nothing to post, yet the request must still close.
  if (failureEvent_ == StreamerTask::kNoStatusReply) {
    end();
    return;
  }
  answer(failureEvent_, MenuReply_Failed);
}

bool StreamerRequest::withdraw() {
  if (!open_) return false;
  open_ = false;
  withdrawn_ = true;
  // An empty holder means no machine has taken the task up, so there is none to tell.
  if (!holder_.empty()) MenuExtension::postMsg(holder_, Msg(StreamerEvent::TaskWithdrawn, 0, 0));
  return true;
}
