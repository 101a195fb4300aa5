// authrel's coprocessor is shared by its clients: requests run one at a
// time, and the connections with requests waiting take turns, the one
// served least recently first. However many requests one client queues, the
// request of another waits for at most one of them.
#pragma once

#include <cstdint>
#include <vector>

// A connection whose requests wait for their turn.
class AcpRequestQueue {
 public:
  virtual ~AcpRequestQueue() = default;
  // Runs the next request and answers it.
  virtual void serveNext() = 0;
  virtual bool hasRequest() const = 0;
};

class AcpTurns {
 public:
  // The connection has requests waiting (again). It keeps its place until
  // it is removed: one that empties its queue and fills it again between
  // two turns still waits behind those served before it.
  void add(AcpRequestQueue* connection);
  // The connection is gone.
  void remove(AcpRequestQueue* connection);
  // No connection has a request waiting.
  bool idle() const;
  // Runs one request of the connection whose turn it is.
  void serveOne();

 private:
  struct Waiting {
    AcpRequestQueue* connection;
    uint64_t lastTurn;  // 0: not served yet
  };
  std::vector<Waiting> waiting_;
  uint64_t turns_ = 0;
};
