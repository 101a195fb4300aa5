/*
 * Puts the Streamer's schema into the process-wide theQVTree for one test, removes it afterwards,
 * and runs a loopback QIO server with clients over the same tree. SetUp has to run before build,
 * because it attaches the empty store and installs the recorders and variable makers first.
 * Everything runs on the test's own thread, so command children are served only inside
 * readCommand, and sockets and state machines only inside serve.
 */
#include "StreamerTreeFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BcNetworkSettings.h"
#include "BcQVRemote.h"
#include "NVTreeFfs.h"
#include "QVInteger.h"
#include "QVObserver.h"
#include "QVSecretString.h"
#include "QVSocketServer.h"
#include "QVString.h"
#include "QVTree.h"
#include "QioClient.h"
#include "SocketManager.h"
#include "StateMachineMgr.h"
#include "StreamerTree.h"

std::vector<std::string> StreamerTreeFixture::requests;

namespace {
void record(const std::string& text) { StreamerTreeFixture::requests.push_back(text); }

const BcQVRemoteRequests kRecordingRequests = {
    [] { record("DeviceName"); },
    [](int kind) { record("GetNetworkCfg " + std::to_string(kind)); },
    [](const std::string& name) { record("setDeviceName " + name); },
    [](const BcNetworkSettings& settings) { record("SetNetworkCfg " + settings.toString()); },
    [](int item) { record("GetWiFiCfg " + std::to_string(item)); },
    [](int item, const std::string& value) {
      record("SetWiFiCfg " + std::to_string(item) + " " + value);
    },
    [](int item, int value) {
      // Leaves the same text as the string overload: item 5 with the number 3 and item 5 with the
      // text "3" both record "SetWiFiCfg 5 3", so a test cannot tell from requests which one was
      // called.
      record("SetWiFiCfg " + std::to_string(item) + " " + std::to_string(value));
    },
    [] { record("AcpDeviceId"); },
};

// Stand-ins for the Streamer's own classes: plain strings with the same
// construction.
const StreamerTreeVariables kStandInVariables = {
    [](const std::string& value, const std::string& name, int flags) -> QVBase* {
      return new QVString(value, name, flags, 0, 0x7FFFFFFF);
    },
    []() -> QVBase* { return new QVSecretString("", "password", 4, 0, 0x7FFFFFFF); },
};

// The top levels TearDown removes. A top level the schema gains must be listed here too, or it
// stays in the tree for the next test.
const char* const kTopBranches[] = {"0", "1", "6", "9", "11"};
}  // namespace

namespace {
// Null until the first SetUp, so store() may be called only after that.
NVTreeFfs* currentStore = nullptr;

// The tree forgets its store before each test, with its variables: each test
// gets an empty store, so nothing one test saved is restored in another. The
// store before stays (not deleted) for whatever variable still holds it.
void attachEmptyStore() {
  // Runs once per process, so all tests of one binary share the folder, while binaries running
  // side by side get different ones. The pattern is an array because mkdtemp writes the final name
  // into it.
  static const std::string folder = [] {
    char pattern[] = "/tmp/strovel-nvtree-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return std::string(pattern);
  }();
  const std::string file = folder + "/nvtree.txt";
  // Both files go before the new store is made on them. In the first test neither exists, and the
  // failed removes are ignored.
  std::remove(file.c_str());
  std::remove((folder + "/nvtree2.txt").c_str());
  // Changes touch system control's nvWrite variable instead of flushing the
  // file each time.
  currentStore = new NVTreeFfs(QVPath(StreamerTreeFixture::kNvWritePath), file);
  theQVTree.init(currentStore);
}
}  // namespace

NVTreeFfs& StreamerTreeFixture::store() { return *currentStore; }

void StreamerTreeFixture::SetUp() {
  attachEmptyStore();
  requests.clear();
  BCQV_InstallRequests(kRecordingRequests);
  STREAMER_InstallTreeVariables(kStandInVariables);
}

const char* const StreamerTreeFixture::kNvWritePath = "11.2";

void StreamerTreeFixture::build(int hwId) {
  // The clock reads now at each call, so a test that raises now dates the later runs. It also
  // holds this fixture's address, as the schema holds commands, so the tree must be gone before
  // the fixture is.
  STREAMER_BuildTree(hwId, commands, [this] { return now; });
  theQVTree.add(QVPath(kNvWritePath), new QVInteger(0, "nvWrite", 0, 1, 0, 1), false);
  built = true;
  // Drops what building the schema itself requested; a test then sees only the requests made after
  // build.
  requests.clear();
}

void StreamerTreeFixture::TearDown() {
  // A test that never called build has no branches to remove.
  if (built) {
    for (const char* branch : kTopBranches) theQVTree.remove(QVPath(branch));
  }
  BCQV_InstallRequests(BcQVRemoteRequests{});
}

void StreamerTreeFixture::addGpioInputs(int first, int count, const std::vector<int>& values) {
  for (int i = 0; i < count; ++i)
    device.addGpio(first + i, values[static_cast<size_t>(i)] ? "1" : "0");
}

std::string StreamerTreeFixture::text(const char* path) {
  // The result of get is not checked; this text is what the caller sees when get leaves the value
  // alone.
  std::string value = "<none>";
  theQVTree.get(QVPath(path), value);
  return value;
}

std::string StreamerTreeFixture::readCommand(const char* path) {
  struct Reader : QVObserver {
    Reader() : QVObserver("command reader") {}
    void notify(QVBase& variable) override {
      told = true;
      // The error is looked at first, so a variable that still holds an old value but reports an
      // error reads as failed.
      if (variable.err() != QV_OK || variable.get(value) != QV_OK) value = "<failed>";
    }
    bool told = false;
    std::string value = "<no answer>";
  } reader;
  theQVTree.subscribe(QVPath(path), reader, false);
  // Ten seconds of real time, independent of the fixture's now. If the reader was already told
  // while subscribing, the loop is not entered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reader.told && std::chrono::steady_clock::now() < deadline) {
    commands.Wait(50);
    commands.Dispatch();
  }
  // The reader lives on this stack frame, so the tree must let go of it before the return, also
  // after a timeout.
  theQVTree.unsubscribe(QVPath(path), reader);
  return reader.value;
}

int StreamerTreeFixture::integer(const char* path) {
  int value = -12345;
  theQVTree.get(QVPath(path), value);
  return value;
}

TreeQioLink::TreeQioLink() : manager_(new CSocketManager) {
  // Port 0 lets the system pick a free port; getsockname then reads it back for the clients.
  QVSocketServer* server = new QVSocketServer(0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(server->GetSocketFD(), reinterpret_cast<sockaddr*>(&address), &length);
  manager_->AddConnection(server);
  port_ = ntohs(address.sin_port);
  // The client can connect before the server has accepted, since the system queues connections on
  // a listening socket; serve then takes it.
  client_.reset(new QioClient(port_));
  serve();
}

TreeQioLink::~TreeQioLink() {
  client_.reset();
  others_.clear();
}

// The link owns the client. The reference stays good when more clients connect, as the vector
// holds pointers.
QioClient& TreeQioLink::connect() {
  others_.emplace_back(new QioClient(port_));
  serve();
  return *others_.back();
}

// The first pass waits longest, for the traffic to arrive; the four short ones pick up what
// follows from it. Four rounds of the machines in each pass let a message that posts another be
// followed up, 20 rounds in all.
void TreeQioLink::serve() {
  for (int pass = 0; pass < 5; ++pass) {
    manager_->Wait(pass == 0 ? 200 : 5);
    manager_->Dispatch();
    for (int round = 0; round < 4; ++round) theStateMachineMgr().processEvents();
  }
}

std::string TreeQioLink::exchange(const std::string& line) {
  client_->send(line + "\n");
  serve();
  return client_->take();
}
