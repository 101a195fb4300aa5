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
  // What becomes of the job's requests when the module goes out of reach.
  enum class AtLoss {
    // The task processor's rule for every request (keep, or answer at once).
    ProcessorRule,
    // Its asker takes the loss itself: it withdraws the job and asks again
    // once the module is back, so the processor neither keeps nor answers
    // any of it (a keypad whose session a step runs on sees no error).
    AskerTakesIt,
  };
  explicit StreamerJob(AtLoss atLoss = AtLoss::ProcessorRule) : atLoss_(atLoss) {}

  // The task's request joins the job.
  void add(const StreamerTask& task);
  // Withdraws every request of the job that has not ended and forgets them
  // all. True when any of them, ended or not, had been taken up by the task
  // processor: something of the job may have reached the module.
  bool withdraw();
  bool empty() const { return requests_.empty(); }
  // Some request of the job has been neither answered nor ended.
  bool isOpen() const;
  // The job holds requests, and the module answered every one of them.
  bool moduleAnsweredAll() const;

 private:
  AtLoss atLoss_;
  std::vector<std::shared_ptr<StreamerRequest>> requests_;
};
