// Text command round trips: QIO 'G' and 'W' on loopback from 1 and from 8
// clients, side by side with redis-server's GET and SET; and 'G' and 'W'
// pipelined, 16 requests in flight per connection from 1, 8 and 64
// connections, against GET and SET pipelined the same way (redis-server
// answers what one read brought in one write, the floor a text server can
// reach). Both servers run as
// processes of their own, started on loopback ports and stopped after; one
// client code drives both, only the request texts differ. The connections
// are open before the clock; the rounds alternate between the servers.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "QVBranch.h"
#include "QVInteger.h"
#include "QVSocketServer.h"
#include "QVTree.h"
#include "SideBySide.h"
#include "SocketManager.h"

namespace {
using Clock = std::chrono::steady_clock;
// One side's share of a round.
const auto kWindow = std::chrono::milliseconds(200);

// One request and the reply it must get.
struct Operation {
  std::string request;
  std::string reply;
};

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the request and reads exactly as many bytes as the reply has; true
// when they are the reply.
bool roundTrip(int fd, const Operation& operation, std::string& buffer) {
  if (send(fd, operation.request.data(), operation.request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(operation.request.size())) {
    return false;
  }
  buffer.resize(operation.reply.size());
  size_t received = 0;
  while (received < buffer.size()) {
    ssize_t count = recv(fd, &buffer[received], buffer.size() - received, 0);
    if (count <= 0) return false;
    received += static_cast<size_t>(count);
  }
  return buffer == operation.reply;
}

// Client connections to one server, opened before any round: a round starts
// the clock only once every client thread is ready.
class Clients {
 public:
  Clients(int port, int count) {
    for (int i = 0; i < count; ++i) fds_.push_back(connectTo(port));
  }
  ~Clients() {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  bool connected() const {
    for (int fd : fds_) {
      if (fd < 0) return false;
    }
    return true;
  }

  // Microseconds per round trip over the window (the inverse of the
  // throughput of all clients together); -1 when any reply was wrong.
  double microsecondsPerRoundTrip(const Operation& operation) {
    std::atomic<long> total{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, failed{false};
    Clock::time_point end;
    std::vector<std::thread> threads;
    for (int fd : fds_) {
      threads.emplace_back([&, fd] {
        std::string buffer;
        long done = 0;
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        while (Clock::now() < end) {
          if (!roundTrip(fd, operation, buffer)) {
            failed = true;
            break;
          }
          ++done;
        }
        total += done;
      });
    }
    while (ready.load() < static_cast<int>(fds_.size())) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    end = start + kWindow;
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return failed || total == 0 ? -1.0 : 1e6 * seconds / static_cast<double>(total);
  }

 private:
  std::vector<int> fds_;
};

// Stops a server process and waits for it.
void stopProcess(pid_t pid) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

// The text command server in a process of its own (as redis-server is), with
// a one-variable tree; stopped on destruction.
class QioServer {
 public:
  QioServer() {
    int portPipe[2];
    if (pipe(portPipe) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(portPipe[0]);
      serve(portPipe[1]);
    }
    close(portPipe[1]);
    if (pid_ < 0 || read(portPipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    close(portPipe[0]);
  }
  ~QioServer() { stopProcess(pid_); }
  bool ready() const { return port_ > 0; }
  int port() const { return port_; }

 private:
  // The child: never returns; SIGTERM ends it.
  [[noreturn]] static void serve(int portOut) {
    theQVTree.add(QVPath("1"), new QVBranch("bench", 1), false);
    theQVTree.add(QVPath("1.2"), new QVInteger(5, "value", 0, 4, 0, 1000), false);
    CSocketManager manager;
    QVSocketServer* server = new QVSocketServer(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(server->GetSocketFD(), reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    manager.AddConnection(server);
    if (write(portOut, &port, sizeof port) != sizeof port) _exit(1);
    close(portOut);
    for (;;) {
      manager.Wait(1000);
      manager.Dispatch();
    }
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// redis-server on a loopback port, without persistence, stopped on
// destruction.
class RedisServer {
 public:
  RedisServer() : port_(freeLoopbackPort()) {
    const std::string port = std::to_string(port_);
    pid_ = fork();
    if (pid_ == 0) {
      // Its start-up banner and warnings would break up the report.
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1",
             "--save", "", "--appendonly", "no", "--dir", "/tmp", "--loglevel", "warning",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    const Operation ping = {"PING\n", "+PONG\r\n"};
    std::string buffer;
    for (int attempt = 0; attempt < 100 && !ready_; ++attempt) {
      int fd = connectTo(port_);
      if (fd >= 0) {
        ready_ = roundTrip(fd, ping, buffer);
        close(fd);
      }
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~RedisServer() { stopProcess(pid_); }
  bool ready() const { return ready_; }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The operation repeated depth times in one send, its replies read back
// together: depth requests in flight on the connection.
Operation pipelined(const Operation& operation, int depth) {
  Operation batch;
  for (int i = 0; i < depth; ++i) {
    batch.request += operation.request;
    batch.reply += operation.reply;
  }
  return batch;
}

// Requests in flight per connection in the pipelined comparison.
constexpr int kPipelineDepth = 16;

// depth > 1 sends the operations depth at a time and reports the cost per
// request.
void compare(benchmark::State& state, const char* what, const Operation& qio,
             const Operation& redis, int depth = 1) {
  const int clients = static_cast<int>(state.range(0));
  QioServer qioServer;
  RedisServer redisServer;
  if (!qioServer.ready()) {
    state.SkipWithError("the QIO server did not start");
    return;
  }
  if (!redisServer.ready()) {
    state.SkipWithError("redis-server did not start (scripts/install-deps.sh installs it)");
    return;
  }
  // The value both servers read back.
  std::string buffer;
  int fd = connectTo(redisServer.port());
  roundTrip(fd, {"SET k 5\n", "+OK\r\n"}, buffer);
  close(fd);

  Clients qioClients(qioServer.port(), clients);
  Clients redisClients(redisServer.port(), clients);
  if (!qioClients.connected() || !redisClients.connected()) {
    state.SkipWithError("a client did not connect");
    return;
  }
  const Operation qioBatch = pipelined(qio, depth);
  const Operation redisBatch = pipelined(redis, depth);
  // A failed round stays negative.
  auto perRequest = [depth](double perBatch) { return perBatch < 0 ? perBatch : perBatch / depth; };
  sidebyside::Comparison comparison{
      std::string(what) + ", " + std::to_string(clients) + " client(s)",
      depth == 1 ? "microseconds per round trip (all clients together)"
                 : "microseconds per request (all clients together)",
      {"qio", [&] { return perRequest(qioClients.microsecondsPerRoundTrip(qioBatch)); }},
      {"redis", [&] { return perRequest(redisClients.microsecondsPerRoundTrip(redisBatch)); }}};
  sidebyside::run(state, comparison);
}

void BM_GetRoundTrips(benchmark::State& state) {
  compare(state, "read one value (G / GET)", {"G 1.2\n", "S 5\n"}, {"GET k\n", "$1\r\n5\r\n"});
}

void BM_SetRoundTrips(benchmark::State& state) {
  compare(state, "write one value (W / SET)", {"W 1.2 5\n", "S\n"}, {"SET k 5\n", "+OK\r\n"});
}

// The goal: within 1.3 x redis per request at this depth, for 1, 8 and 64
// connections.
void BM_PipelinedGets(benchmark::State& state) {
  compare(state, "read one value (G / GET), 16 requests in flight per connection",
          {"G 1.2\n", "S 5\n"}, {"GET k\n", "$1\r\n5\r\n"}, kPipelineDepth);
}

// The same goal for writes.
void BM_PipelinedSets(benchmark::State& state) {
  compare(state, "write one value (W / SET), 16 requests in flight per connection",
          {"W 1.2 5\n", "S\n"}, {"SET k 5\n", "+OK\r\n"}, kPipelineDepth);
}
}  // namespace

SIDE_BY_SIDE(BM_GetRoundTrips)->Arg(1)->Arg(8);
SIDE_BY_SIDE(BM_SetRoundTrips)->Arg(1)->Arg(8);
SIDE_BY_SIDE(BM_PipelinedGets)->Arg(1)->Arg(8)->Arg(64);
SIDE_BY_SIDE(BM_PipelinedSets)->Arg(1)->Arg(8)->Arg(64);
