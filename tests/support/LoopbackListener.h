// A TCP listener on 127.0.0.1, on an ephemeral port unless a test needs a
// fixed one: the peer a test or a fuzz target connects a client to.
#pragma once

class LoopbackListener {
 public:
  LoopbackListener();
  // On that port (0: an ephemeral one); port() is 0 when it cannot be bound.
  explicit LoopbackListener(int port);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // The next connection's descriptor (blocking).
  int accept();
  // A port on which nothing listens.
  static int closedPort();

 private:
  int fd_;
  int port_;
};
