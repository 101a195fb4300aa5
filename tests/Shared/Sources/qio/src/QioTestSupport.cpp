/*
 * Runs the text command server in the test's own thread, so a request is handled only when a test
 * calls serve, serveAll, connect or exchange. SetUp opens the server, fills the global tree and
 * installs the recording hooks; TearDown undoes this. The tree, the event list and the recorder
 * are process-wide, so a test that skipped either step would leak state into the next.
 */
#include "QioTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "QIOHooks.h"
#include "QVBlob.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVIntegerTblColumnT.h"
#include "QVRemote.h"
#include "QVString.h"
#include "QVTree.h"
#include "QueuedSocket.h"

std::vector<LocalEvent> localEvents;
int localEventResult = 0;
RecordingIo recordingIo;

namespace {
int recordLocalEvent(const QuilAddress& device, uint16_t id, uint16_t data1, uint16_t data2) {
  localEvents.push_back(LocalEvent{device, id, data1, data2});
  return localEventResult;
}

std::string pathText(const PATH* path) { return QVPath(*path).str(); }
const unsigned char kRemoteDevice[3] = {3, 4, 5};
}  // namespace

int RecordingIo::Set(const QVPathPair& paths, unsigned char, const unsigned char address[3],
                     unsigned char, const unsigned char*, unsigned short) {
  requests.push_back(Request{"set", pathText(paths.remote), pathText(paths.local),
                             {address[0], address[1], address[2]}});
  char bytes[128];
  // Reads the tree during the call, so a later change to the variable does not alter the record.
  // Get adds no value, so indexes of sentValues and requests drift apart once gets are mixed in.
  unsigned count = theQVTree.get(QVPath(*paths.local), bytes, sizeof bytes, 0);
  sentValues.push_back(bytesToHexString(reinterpret_cast<unsigned char*>(bytes), count));
  return setResult;
}

int RecordingIo::Get(const QVPathPair& paths, unsigned char, const unsigned char address[3]) {
  requests.push_back(Request{"get", pathText(paths.remote), pathText(paths.local),
                             {address[0], address[1], address[2]}});
  return 0;
}

int RecordingIo::WaitIdle(const PATH&) { return 1; }

int QioServerTest::addServer(std::size_t outputLimit) {
  // Port 0 lets the kernel pick a free port; getsockname then reads it back for the clients.
  QVSocketServer* server = new QVSocketServer(0, outputLimit);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(server->GetSocketFD(), reinterpret_cast<sockaddr*>(&address), &length);
  manager_->AddConnection(server);
  return ntohs(address.sin_port);
}

void QioServerTest::SetUp() {
  manager_.reset(new CSocketManager);
  port_ = addServer(CQueuedSocket::kDefaultOutputLimit);

  theQVTree.add(QVPath("1"), new QVBranch("one", 1), false);
  theQVTree.add(QVPath("1.2"), new QVInteger(5, "int", 0, 4, -1000, 1000), false);
  theQVTree.add(QVPath("1.3"), new QVString("hi", "str", 0, 0, 20), false);
  theQVTree.add(QVPath("1.4"), new QVBlob("0a0b", "blob", 0, 0, 8), false);
  theQVTree.add(QVPath("1.5"), new QVInteger(7, "fixed", 1, 4, 0, 100), false);
  theQVTree.add(QVPath("1.6"), new QVRemoteInteger(QVPath("1.6"), QVPath("2.7"), kRemoteDevice,
                                                   0, 2, false, 0, "remote", 0, 1000, 1),
                false);
  theQVTree.add(QVPath("5"), new QVBranch("five", 1), false);
  theQVTree.add(QVPath("5.i"), new QVTblEntry(3, "rows"), false);
  theQVTree.add(QVPath("5.i.2"), new QVIntegerTblColumnT<int>(0, "column", 0, 0, 100), false);
  localEvents.clear();
  localEventResult = 0;
  recordingIo = RecordingIo();
  QIO_InstallHooks({recordLocalEvent, nullptr});
  QVIo_install(&recordingIo);
}

void QioServerTest::TearDown() {
  QIO_InstallHooks({nullptr, nullptr});
  QVIo_install(nullptr);
  // The connections go first: they unsubscribe from the tree.
  manager_.reset();
  clients_.clear();
  // A test may remove directory 1 itself, but must leave 5 in place.
  if (theQVTree.exists(QVPath("1"))) theQVTree.remove(QVPath("1"));
  theQVTree.remove(QVPath("5"));
}

void QioServerTest::serve(unsigned milliseconds) {
  manager_->Wait(milliseconds);
  manager_->Dispatch();
}

void QioServerTest::serveAll() {
  // Makes all 30 passes even when idle, about 150 ms of waiting at 5 ms each.
  for (int pass = 0; pass < 30; ++pass) serve(5);
}

QioClient& QioServerTest::connect() {
  clients_.emplace_back(new QioClient(port_));
  serve();
  // The reference survives later connects, because the vector holds pointers and growing it does
  // not move the clients.
  return *clients_.back();
}

std::string QioServerTest::exchange(QioClient& client, const std::string& bytes) {
  client.send(bytes);
  // One pass only: a reply that needs more passes comes back incomplete or empty here.
  serve();
  return client.take();
}
