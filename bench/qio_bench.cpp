// Text command round trips: QIO 'G' and 'W' on loopback from 1 and from 8
// clients, measured side by side with redis-server's GET and SET, which the
// benchmark starts on a loopback port and stops after. One client code drives
// both servers; only the request texts differ. Reported: round trips per
// second of each and the ratio QIO / redis.
#include <arpa/inet.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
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

#include "ErrorLog.h"
#include "IQVIo.h"
#include "QIOHooks.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVSocketServer.h"
#include "QVTree.h"
#include "SocketManager.h"

uint8_t ERROR_LogError(uint8_t) { return 0; }
void installQVTreeHandlers(QVTree&) {}
int QIO_LocalEvent(const QuilAddress&, uint16_t, uint16_t, uint16_t) { return 0; }
IQVIo* QVIo_get() { return nullptr; }

namespace {
using Clock = std::chrono::steady_clock;
const auto kWindow = std::chrono::milliseconds(500);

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

// Round trips per second of clients connections, each running the operation
// for the measuring window; 0 when any reply was wrong.
double roundTripsPerSecond(int port, const Operation& operation, int clients) {
  std::atomic<long> total{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + kWindow;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      int fd = connectTo(port);
      std::string buffer;
      long done = 0;
      if (fd < 0) {
        failed = true;
        return;
      }
      while (Clock::now() < end) {
        if (!roundTrip(fd, operation, buffer)) {
          failed = true;
          break;
        }
        ++done;
      }
      close(fd);
      total += done;
    });
  }
  for (std::thread& thread : threads) thread.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return failed ? 0.0 : static_cast<double>(total) / seconds;
}

// The text command server on its own thread with a one-variable tree.
class QioServer {
 public:
  QioServer() {
    theQVTree.add(QVPath("1"), new QVBranch("bench", 1), false);
    theQVTree.add(QVPath("1.2"), new QVInteger(5, "value", 0, 4, 0, 1000), false);
    QVSocketServer* server = new QVSocketServer(0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(server->GetSocketFD(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    manager_.AddConnection(server);
    thread_ = std::thread([this] {
      while (!stop_) {
        manager_.Wait(20);
        manager_.Dispatch();
      }
    });
  }
  ~QioServer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return port_; }

 private:
  CSocketManager manager_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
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
  ~RedisServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

void compare(benchmark::State& state, const Operation& qio, const Operation& redis) {
  const int clients = static_cast<int>(state.range(0));
  QioServer qioServer;
  RedisServer redisServer;
  if (!redisServer.ready()) {
    state.SkipWithError("redis-server did not start (scripts/install-deps.sh installs it)");
    return;
  }
  // The value both servers read back.
  std::string buffer;
  int fd = connectTo(redisServer.port());
  roundTrip(fd, {"SET k 5\n", "+OK\r\n"}, buffer);
  close(fd);

  double qioRate = 0;
  double redisRate = 0;
  for (auto _ : state) {
    qioRate = roundTripsPerSecond(qioServer.port(), qio, clients);
    redisRate = roundTripsPerSecond(redisServer.port(), redis, clients);
  }
  if (qioRate == 0 || redisRate == 0) {
    state.SkipWithError("a server gave a wrong reply");
    return;
  }
  state.counters["qio_per_s"] = qioRate;
  state.counters["redis_per_s"] = redisRate;
  state.counters["qio_over_redis"] = qioRate / redisRate;
  theQVTree.remove(QVPath("1"));
}

void BM_GetRoundTrips(benchmark::State& state) {
  compare(state, {"G 1.2\n", "S 5\n"}, {"GET k\n", "$1\r\n5\r\n"});
}

void BM_SetRoundTrips(benchmark::State& state) {
  compare(state, {"W 1.2 5\n", "S\n"}, {"SET k 5\n", "+OK\r\n"});
}
}  // namespace

BENCHMARK(BM_GetRoundTrips)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRoundTrips)->Arg(1)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
