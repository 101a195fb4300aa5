// The requests one asker makes of the module as one piece of work (the
// steps of a service restore, the stop of a zone switched off), kept so that
// the asker can take the work back whole: a withdrawn request is not run
// where it waits and stops at its next step where it runs
// (StreamerRequest::withdraw). The task processor knows nothing of jobs;
// each request carries its own state.
#pragma once

#include <memory>
#include <vector>

class StreamerRequest;
class StreamerTask;

class StreamerJob {
 public:
  // The task's request joins the job.
  void add(const StreamerTask& task);
  // Withdraws every request of the job that has not ended and forgets them
  // all. True when any of them, ended or not, had been taken up by the task
  // processor: something of the job may have reached the module.
  bool withdraw();
  bool empty() const { return requests_.empty(); }
  // Some request of the job has been neither answered nor ended.
  bool isOpen() const;

 private:
  std::vector<std::shared_ptr<StreamerRequest>> requests_;
};
