// A text command server on an ephemeral loopback port with a small tree, the
// program hooks it calls recorded, and clients that talk to it over TCP.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QVSocketServer.h"
#include "QioClient.h"
#include "QuilAddress.h"
#include "RemoteVariableIo.h"
#include "SocketManager.h"

// What the local event hook was handed; its result comes from
// localEventResult.
struct LocalEvent {
  QuilAddress device;
  int id, data1, data2;
};
extern std::vector<LocalEvent> localEvents;
extern int localEventResult;

// The bus I/O behind remote variables: records the requests.
class RecordingIo : public RemoteVariableIo {
 public:
  struct Request {
    std::string kind, remote, local;
    unsigned char address[3];
  };
  int Set(const QVPathPair& paths, unsigned char port, const unsigned char address[3],
          unsigned char ack, const unsigned char* data, unsigned short length) override;
  int Get(const QVPathPair& paths, unsigned char port, const unsigned char address[3]) override;
  int WaitIdle(const PATH& local) override;

  std::vector<Request> requests;
  // The bytes of the local variable at each Set, read from the tree, as
  // hex text.
  std::vector<std::string> sentValues;
  int setResult = 0;
};
extern RecordingIo recordingIo;

// 1 directory; 1.2 integer 5 (-1000..1000); 1.3 string "hi" (0..20);
// 1.4 blob "0a0b"; 1.5 read-only integer 7; 1.6 remote integer of device
// 3:4:5 at 2.7; 5 > 5.i (3 rows) > 5.i.2 integer column (0..100).
class QioServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One select-loop pass; waits that long for something to serve.
  void serve(unsigned milliseconds = 1000);
  // Select-loop passes until nothing more is served for a moment.
  void serveAll();
  // Connects a client and has the server accept it.
  QioClient& connect();
  // A second server with its own output bound per connection.
  int addServer(std::size_t outputLimit);
  // Sends the bytes, serves them and returns what came back.
  std::string exchange(QioClient& client, const std::string& bytes);

  std::unique_ptr<CSocketManager> manager_;
  int port_ = 0;
  std::vector<std::unique_ptr<QioClient>> clients_;
};
