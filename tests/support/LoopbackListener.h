// A TCP listener on 127.0.0.1 with an ephemeral port: the peer a test or a
// fuzz target connects a client to.
#pragma once

class LoopbackListener {
 public:
  LoopbackListener();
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
