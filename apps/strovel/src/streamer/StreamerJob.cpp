/*
 * Gathers the shared requests of queued tasks, so that withdrawing or querying the job acts on the
 * same state the task processor sees.
 */
#include "StreamerJob.h"

#include <algorithm>

#include "StreamerRequest.h"
#include "StreamerTask.h"

void StreamerJob::add(const StreamerTask& task) {
  requests_.push_back(task.sharedRequest());
  if (atLoss_ == AtLoss::AskerTakesIt) requests_.back()->leaveLossToAsker();
}

bool StreamerJob::withdraw() {
  bool taken = false;
  for (const std::shared_ptr<StreamerRequest>& request : requests_) {
    request->withdraw();
    // A request stays taken after it ends or is withdrawn, so reading this after withdraw() loses
    // nothing.
    taken = taken || request->wasTaken();
  }
  requests_.clear();
  return taken;
}

bool StreamerJob::isOpen() const {
  return std::any_of(
      requests_.begin(), requests_.end(),
      [](const std::shared_ptr<StreamerRequest>& request) { return request->isOpen(); });
}

bool StreamerJob::moduleAnsweredAll() const {
  // all_of is true for an empty range; without the first test a job just withdrawn would count as
  // answered.
  return !requests_.empty() && std::all_of(requests_.begin(), requests_.end(),
                                           [](const std::shared_ptr<StreamerRequest>& request) {
                                             return request->moduleAnswered();
                                           });
}
