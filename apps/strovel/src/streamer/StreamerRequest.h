// What a requester waits for once it has asked the Streamer for something
// the module does: one answer, a status event with the request id, posted to
// the machine its session names. A task carries its request, and every copy
// of the task carries the same one, so the task processor and the module
// task that work on a task hold one request between them. Whichever of them
// ends the task answers through it, and it answers at most once: an answer
// after the first one, or after the task has ended, is dropped.
#pragma once

#include <string>

enum class StreamerTaskType : int;

class StreamerRequest {
 public:
  // Nobody waits: the request of the task of none, ended from the start.
  StreamerRequest() = default;
  // The request of a task of that type from the named machine.
  StreamerRequest(StreamerTaskType type, const std::string& machine, int reqId);

  // Posts the event with the status and the request id; false, posting
  // nothing, when the request was answered or ended before.
  bool answer(int event, int status);
  // The failure answer: the status event of the request's type with
  // MenuReply_Failed. A type nobody waits on posts nothing; the request
  // ends all the same.
  void fail();
  // The task has ended with whatever its work gave its requester (its own
  // answer, a screen's, or none it owes): nothing more is answered.
  void end() { open_ = false; }
  // Neither answered nor ended: its requester may still be waiting.
  bool isOpen() const { return open_; }
  // The module answered what the task sent (a control, whose asker is sent
  // no status): the asker can tell it from a task that ended without.
  void markModuleAnswered() { moduleAnswered_ = true; }
  bool moduleAnswered() const { return moduleAnswered_; }
  // The asker takes back what it asked: nothing is answered, the task
  // processor drops the task where it waits (queued, or kept while the
  // module cannot be reached) and the module task ends it at its next step
  // where it runs. The machine that took the task up hears it
  // (TaskWithdrawn), so that no wait of its own for the task outlives it.
  // False when the request had ended already.
  bool withdraw();
  bool isWithdrawn() const { return withdrawn_; }
  // The named machine (the task processor) has taken the task up, so that
  // some of it may have reached the module; it stays so, whatever becomes
  // of the task.
  void markTaken(const std::string& holder) {
    taken_ = true;
    holder_ = holder;
  }
  bool wasTaken() const { return taken_; }
  // When the module goes out of reach, the asker takes the loss itself (it
  // withdraws the request and asks again once the module is back): the
  // task processor lets the request go without keeping or answering it.
  void leaveLossToAsker() { lossLeftToAsker_ = true; }
  bool isLossLeftToAsker() const { return lossLeftToAsker_; }

 private:
  int failureEvent_ = 0;
  std::string machine_;
  // The machine that took the task up; empty before.
  std::string holder_;
  int reqId_ = 0;
  bool open_ = false;
  bool withdrawn_ = false;
  bool taken_ = false;
  bool lossLeftToAsker_ = false;
  bool moduleAnswered_ = false;
};
