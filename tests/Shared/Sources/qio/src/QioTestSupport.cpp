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

QioClient::QioClient(int port, int receiveBuffer) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) std::abort();
  if (receiveBuffer > 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
}

QioClient::~QioClient() { close(); }

void QioClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void QioClient::send(const std::string& bytes) {
  ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

bool QioClient::trySend(const std::string& bytes) {
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

std::string QioClient::take() {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t count = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(count));
  }
}

bool QioClient::closedByServer() {
  char buffer[65536];
  for (;;) {
    pollfd watched{fd_, POLLIN, 0};
    if (poll(&watched, 1, 2000) != 1) return false;
    ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
    if (count <= 0) return true;
  }
}

int QioServerTest::addServer(std::size_t outputLimit) {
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
  QIO_InstallHooks({recordLocalEvent});
  QVIo_install(&recordingIo);
}

void QioServerTest::TearDown() {
  QIO_InstallHooks({nullptr});
  QVIo_install(nullptr);
  // The connections go first: they unsubscribe from the tree.
  manager_.reset();
  clients_.clear();
  if (theQVTree.exists(QVPath("1"))) theQVTree.remove(QVPath("1"));
  theQVTree.remove(QVPath("5"));
}

void QioServerTest::serve(unsigned milliseconds) {
  manager_->Wait(milliseconds);
  manager_->Dispatch();
}

void QioServerTest::serveAll() {
  for (int pass = 0; pass < 30; ++pass) serve(5);
}

QioClient& QioServerTest::connect() {
  clients_.emplace_back(new QioClient(port_));
  serve();
  return *clients_.back();
}

std::string QioServerTest::exchange(QioClient& client, const std::string& bytes) {
  client.send(bytes);
  serve();
  return client.take();
}
