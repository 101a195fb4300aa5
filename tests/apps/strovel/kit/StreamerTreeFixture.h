// The whole schema built into theQVTree, with an empty NV store of its own on
// a private file, stand-in makers for the two Streamer-owned variables, and
// recording module requests. The tree is removed again after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceRoot.h"
#include "SocketManager.h"

class CSocketManager;
class NVTreeFfs;
class QioClient;

struct StreamerTreeFixture : ::testing::Test {
  void SetUp() override;
  void TearDown() override;
  // The store attached to theQVTree, a new and empty one for each test.
  static NVTreeFfs& store();
  // System control's variable that a stored change touches (added by build).
  static const char* const kNvWritePath;
  // Module requests the tree's variables made, one text each.
  static std::vector<std::string> requests;
  // Builds the schema; the device tree is set up first so the GPIO groups
  // find their files.
  void build(int hwId = 0);
  // Installs stand-in GPIO files (direction "in") for the given lines.
  void addGpioInputs(int first, int count, const std::vector<int>& values);
  std::string text(const char* path);
  int integer(const char* path);
  // Reads a command-backed leaf as a subscribed reader does: the run that
  // the read starts is served until the reader is told. "<failed>" when it
  // is told of a failure, "<no answer>" when it is not told in time.
  std::string readCommand(const char* path);
  DeviceRoot device;
  // Serves the children of the command-backed leaves.
  CSocketManager commands;
  // Dates their runs, in milliseconds.
  long long now = 1000;
  bool built = false;
};

// A QIO server on an ephemeral port over theQVTree and a client of it. Each
// exchange also runs the state machines, so tasks that a write queues are
// taken before the answer is read.
class TreeQioLink {
 public:
  TreeQioLink();
  ~TreeQioLink();
  // Serves the sockets and the machines for a few passes.
  void serve();
  // Sends one command line and returns what came back.
  std::string exchange(const std::string& line);
  // Connects another client of the same server.
  QioClient& connect();

 private:
  std::unique_ptr<CSocketManager> manager_;
  int port_;
  std::unique_ptr<QioClient> client_;
  std::vector<std::unique_ptr<QioClient>> others_;
};
