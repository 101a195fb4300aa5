// A TCP server and clients over loopback, on ephemeral ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "FatalReport.h"
#include "LoopbackListener.h"
#include "ProgramTestUtil.h"
#include "SocketClient.h"
#include "SocketManager.h"
#include "SocketServer.h"
#include "SocketTestSupport.h"
#include "dbstrm.h"

namespace {
int liveEchoSinks = 0;

// Echoes each line back; the end of the stream ends the connection.
class EchoSink : public IDataSink {
 public:
  explicit EchoSink(CSocket* socket) : socket_(socket) { ++liveEchoSinks; }
  ~EchoSink() override { --liveEchoSinks; }
  int HandleInput(CSocketManager&) override {
    char line[64];
    int length = socket_->ReadLine(line, sizeof line - 1, '\n');
    if (length == 0) return 0;
    socket_->Write(line, length);
    return 1;
  }

 private:
  CSocket* socket_;
};

class EchoServer : public CSocketServer {
 public:
  explicit EchoServer(int port = 0, const std::string& bindAddress = kLoopbackAddress)
      : CSocketServer(port, "echo server", bindAddress) {}
  CSocket* SpawnConnection(int newSockfd) override {
    CSocket* socket = new CSocket(newSockfd, "echo client");
    socket->SetDataSink(new EchoSink(socket));
    return socket;
  }
};

// Refuses every connection with a socket whose status is not 0.
class RefusingServer : public CSocketServer {
 public:
  RefusingServer() : CSocketServer(0, "refusing server") {}
  CSocket* SpawnConnection(int newSockfd) override { return new NotConnected(newSockfd); }

 private:
  class NotConnected : public CSocket {
   public:
    explicit NotConnected(int fd) : CSocket(fd, "not connected") {
      status_ = kStatusNotConnected;
    }
  };
};

std::string echoed(CSocketClient& client, CSocketManager& manager, const std::string& line) {
  EXPECT_EQ(client.Write(line), 0);
  manager.Wait(1000);
  manager.Dispatch();
  char buffer[64];
  int length = client.ReadLine(buffer, sizeof buffer - 1, '\n');
  return std::string(buffer, length);
}

TEST(SocketServerClientTest, EchoServerServesClientsAndDropsOneThatCloses) {
  CSocketManager manager;
  EchoServer* server = new EchoServer;
  int port = localPort(server->GetSocketFD());
  manager.AddConnection(server);

  auto first = std::make_unique<CSocketClient>("first");
  ASSERT_TRUE(first->init("127.0.0.1", port, false, false));
  EXPECT_EQ(first->GetStatus(), 0);
  manager.Wait(1000);
  manager.Dispatch();  // accepts
  EXPECT_EQ(liveEchoSinks, 1);

  CSocketClient second("second");
  ASSERT_TRUE(second.init("localhost", port, false, false));
  manager.Wait(1000);
  manager.Dispatch();
  EXPECT_EQ(liveEchoSinks, 2);

  EXPECT_EQ(echoed(*first, manager, "hello\n"), "hello\n");
  EXPECT_EQ(echoed(second, manager, "there\n"), "there\n");

  first.reset();  // the peer closes: its server-side socket is deleted
  manager.Wait(1000);
  manager.Dispatch();
  EXPECT_EQ(liveEchoSinks, 1);

  EXPECT_EQ(echoed(second, manager, "still serving\n"), "still serving\n");
}

TEST(SocketServerClientTest, ServerListensOnLoopbackUnlessToldOtherwise) {
  struct Case {
    const char* bindAddress;  // null: the default
    const char* expected;
  };
  const Case cases[] = {{nullptr, "127.0.0.1"}, {"0.0.0.0", "0.0.0.0"}};
  for (const Case& c : cases) {
    std::unique_ptr<EchoServer> server(c.bindAddress ? new EchoServer(0, c.bindAddress)
                                                     : new EchoServer());
    struct sockaddr_in address;
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(server->GetSocketFD(), reinterpret_cast<sockaddr*>(&address), &length),
              0);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    EXPECT_STREQ(text, c.expected);
  }
}

TEST(SocketServerClientTest, RefusedConnectionIsClosedAndLogged) {
  StreamCapture log(cnetworking);
  CSocketManager manager;
  RefusingServer* server = new RefusingServer;
  int port = localPort(server->GetSocketFD());
  manager.AddConnection(server);

  CSocketClient client("client");
  ASSERT_TRUE(client.init("127.0.0.1", port, false, false));
  manager.Wait(1000);
  manager.Dispatch();

  char byte;
  EXPECT_EQ(client.Read(&byte, 1), 0);  // the server side was closed
  EXPECT_NE(log.text().find(" valid, but no handler available.\n"), std::string::npos)
      << log.text();
  EXPECT_EQ(log.text().find("adding client on socket"), std::string::npos);
}

// Clients that connect and say nothing must not lock out one that comes
// later: at the limit the newest takes the place of the one idle longest,
// which is not simply the oldest.
TEST(SocketServerClientTest, AtItsLimitAServerClosesTheConnectionIdleLongestForTheNewest) {
  std::ostringstream log;
  CSocketManager manager;
  EchoServer* server = new EchoServer;
  server->SetConnectionLimit(3, log);
  int port = localPort(server->GetSocketFD());
  manager.AddConnection(server);
  auto connect = [&](const char* name) {
    auto client = std::make_unique<CSocketClient>(name);
    EXPECT_TRUE(client->init("127.0.0.1", port, false, false));
    manager.Wait(1000);
    manager.Dispatch();
    return client;
  };

  auto first = connect("first");
  auto second = connect("second");
  auto third = connect("third");
  EXPECT_EQ(echoed(*first, manager, "busy\n"), "busy\n");
  EXPECT_EQ(log.str(), "");
  auto fourth = connect("fourth");
  EXPECT_EQ(server->ConnectionCount(), 3u);
  pollfd closed = {second->GetSocketFD(), POLLIN, 0};
  ASSERT_EQ(poll(&closed, 1, 1000), 1) << "the idle one, closed";
  char byte;
  EXPECT_EQ(second->Read(&byte, 1), 0);
  EXPECT_NE(log.str().find("echo server: 3 clients connected, closing the one idle longest (fd "),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find(" ms) for a new connection\n"), std::string::npos) << log.str();
  EXPECT_EQ(echoed(*fourth, manager, "served\n"), "served\n");
  EXPECT_EQ(echoed(*first, manager, "still\n"), "still\n");
  EXPECT_EQ(echoed(*third, manager, "still\n"), "still\n");

  // One that goes leaves room: the next closes nobody.
  third.reset();
  manager.Wait(1000);
  manager.Dispatch();
  EXPECT_EQ(server->ConnectionCount(), 2u);
  log.str("");
  auto fifth = connect("fifth");
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(echoed(*fifth, manager, "served\n"), "served\n");
  EXPECT_EQ(echoed(*first, manager, "still\n"), "still\n");
  EXPECT_EQ(echoed(*fourth, manager, "still\n"), "still\n");
}

TEST(SocketServerClientTest, ConnectToAPortWithoutListenerFailsSoftly) {
  int port;
  {
    EchoServer closed;  // a port that was just free
    port = localPort(closed.GetSocketFD());
  }
  CSocketClient client("client");
  EXPECT_FALSE(client.init("127.0.0.1", port, false, false));
  EXPECT_EQ(client.GetStatus(), CSocket::kStatusNotConnected);
}

TEST(SocketServerClientTest, NonBlockingConnectReportsConnecting) {
  EchoServer server;
  CSocketClient client("client");
  EXPECT_TRUE(client.init("127.0.0.1", localPort(server.GetSocketFD()), true, true));
}

std::atomic<int> interruptions{0};
void countInterruption(int) { ++interruptions; }

// Whether thread tid of this process is inside connect now.
bool inConnect(pid_t tid) {
  std::string state = readFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
  return state.rfind(std::to_string(SYS_connect) + " ", 0) == 0;
}

// A signal taken while the connect waits for the peer does not end the
// attempt: the client finishes the connection. The listener's accept queue is
// held full, so the connect stays pending until the test makes room.
TEST(SocketServerClientTest, ASignalDuringTheConnectDoesNotEndIt) {
  LoopbackListener listener;
  std::vector<std::unique_ptr<CSocketClient>> fillers;
  for (const char* name : {"filler 1", "filler 2"}) {  // its backlog is 1: two fill it
    fillers.push_back(std::make_unique<CSocketClient>(name));
    ASSERT_TRUE(fillers.back()->init("127.0.0.1", listener.port(), false, false));
  }
  struct sigaction interrupt, previous;
  memset(&interrupt, 0, sizeof interrupt);
  interrupt.sa_handler = countInterruption;  // no SA_RESTART: connect answers EINTR
  sigemptyset(&interrupt.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);
  interruptions = 0;

  std::atomic<pid_t> connectingTid{0};
  std::promise<bool> connected;
  std::future<bool> outcome = connected.get_future();
  std::thread connecting([&] {
    connectingTid = static_cast<pid_t>(syscall(SYS_gettid));
    CSocketClient client("pending");
    connected.set_value(client.init("127.0.0.1", listener.port(), false, false));
  });

  const long long deadline = nowMs() + 10000;
  while ((connectingTid == 0 || !inConnect(connectingTid)) && nowMs() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(inConnect(connectingTid)) << "the connect never waited";
  pthread_kill(connecting.native_handle(), SIGUSR1);
  while (interruptions == 0 && nowMs() < deadline) std::this_thread::yield();
  EXPECT_EQ(interruptions, 1);

  int accepted = listener.accept();  // room for the pending connection
  bool finished =
      outcome.wait_for(std::chrono::milliseconds(deadline - nowMs())) == std::future_status::ready;
  connecting.join();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(outcome.get());
  close(accepted);
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST(SocketServerClientDeathTest, BadClientArgumentsStopTheProcess) {
  struct Case {
    const char* host;
    int port;
    bool nonBlock;
    bool nonBlockConnect;
    const char* report;
  };
  const Case cases[] = {
      {"127.0.0.1", 0, false, false, "portNum > 0"},
      {"", 9650, false, false, "host.length\\(\\) > 0"},
      {"127.0.0.1", 9650, false, true, "nonBlock \\|\\| !nonBlockConnect"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          CSocketClient client("client");
          client.init(c.host, c.port, c.nonBlock, c.nonBlockConnect);
        },
        c.report);
  }
}

// The report of a failed call names the condition that did not hold.
TEST(SocketServerClientDeathTest, FailedSocketOrLookUpReportsTheConditionThatMustHold) {
  struct Case {
    const char* what;
    const char* host;
    bool exhaustDescriptors;
    std::string message;
    std::string condition;
  };
  const Case cases[] = {
      {"no descriptor left", "127.0.0.1", true, "CSocketClient client failed to create  a socket",
       "sockfd != INVALID_SOCKET"},
      // An empty label is refused by the resolver without asking a server.
      {"unknown host", "no..such.host", false, "failed to get IP address for host no..such.host",
       "hent"},
  };
  const std::string dieError = "+- DieError " + std::string(66, '-') + "+\n";
  for (const Case& c : cases) {
    ChildResult r = runInChild([&c] {
      {
        // The sanitizers' type checks need descriptors the first time they
        // meet a class; let them meet it while there are some.
        CSocketClient warmUp("warm-up");
        warmUp.init("127.0.0.1", 1, false, false);
      }
      CSocketClient client("client");
      if (c.exhaustDescriptors) {
        struct rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 32;
        setrlimit(RLIMIT_NOFILE, &limit);
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
      }
      client.init(c.host, 9650, false, false);
    });
    EXPECT_EQ(r.signal, SIGABRT) << c.what;
    EXPECT_NE(r.err.find(c.message + "\n" + dieError + c.condition + "\n"), std::string::npos)
        << c.what << ":\n" << r.err;
  }
}

// A port nobody listens on: one the system just handed out and took back.
int unusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  int port = localPort(fd);
  close(fd);
  return port;
}

// Before the fatal report of a port in use, one plain line names the
// program, the address and the system's error text.
TEST(SocketServerClientDeathTest, PortInUseIsNamedOnTheFirstLine) {
  EchoServer first;
  int port = localPort(first.GetSocketFD());
  ChildResult r = runInChild([port] {
    setProgramName("/opt/bin/strovel");
    EchoServer second(port);
  });
  EXPECT_EQ(SIGABRT, r.signal);
  const std::string line = "strovel: cannot listen on 127.0.0.1:" + std::to_string(port) +
                           " (echo server): Address already in use\n";
  EXPECT_EQ(0u, r.err.find(line + "+- DieError ")) << r.err;
}

TEST(SocketServerClientTest, AConnectionRefusedIsNamedForTheCaller) {
  int port = unusedPort();
  CSocketClient client("module link");
  EXPECT_FALSE(client.init("127.0.0.1", port, false, false));
  EXPECT_EQ(
      "cannot connect to 127.0.0.1:" + std::to_string(port) + " (module link): Connection refused",
      client.connectFailure());
}

TEST(SocketServerClientDeathTest, PortInUseStopsTheServer) {
  EchoServer first;
  int port = localPort(first.GetSocketFD());
  EXPECT_DEATH(EchoServer second(port),
               "SocketServer named echo server failed to bind to socket [0-9]+, server probably "
               "already running");
}
}  // namespace
