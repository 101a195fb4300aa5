/*
 * Puts a link under test and a socket played by the test into one thread, so that each byte in
 * either direction is under the test's control. The base fixture routes the link's log into a
 * string stream; the BcIO fixture then listens on loopback, builds the link and accepts it as
 * peer_. From there feed writes on peer_ and lets pump run the socket manager until the link has
 * read it all, while readSent collects what the link wrote. StderrCapture works apart from this:
 * it diverts descriptor 2 into a temporary file until its text is first asked for.
 */
#include "BcLinkFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "dbstrm.h"

StderrCapture::StderrCapture() {
  // Emptying both buffers first keeps text written before the capture out of the file.
  fflush(stderr);
  std::cerr.flush();
  file_ = tmpfile();
  saved_ = dup(STDERR_FILENO);
  dup2(fileno(file_), STDERR_FILENO);
}

std::string StderrCapture::text() {
  // A negative saved_ marks the capture as ended, so later calls, the destructor's included,
  // return the kept text and close nothing twice.
  if (saved_ < 0) return text_;
  fflush(stderr);
  std::cerr.flush();
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  rewind(file_);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
  fclose(file_);
  return text_;
}

StderrCapture::~StderrCapture() { text(); }

void BcBridgeEndTest::SetUp() {
  initRegisterTable();
  RegisterDebugStream("bclink capture", &log_);
  RedirectDebugStream("cbcio=Sbclink capture");
  RedirectDebugStream("cbctx=Sbclink capture");
}

void BcBridgeEndTest::TearDown() {
  RedirectDebugStream("cbcio=n");
  RedirectDebugStream("cbctx=n");
  UnregisterDebugStream("bclink capture");
}

void BcLinkTest::SetUp() {
  BcBridgeEndTest::SetUp();
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the system choose a free one, which getsockname reads back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener_, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);

  // The listener's backlog completes the connect, so one thread can open the link first and accept
  // it afterwards.
  io_ = new BcIO(&sink_, "127.0.0.1", port_);
  manager_.AddConnection(io_);
  peer_ = accept(listener_, nullptr, nullptr);
  ASSERT_GE(peer_, 0);
}

void BcLinkTest::TearDown() {
  if (peer_ >= 0) close(peer_);
  close(listener_);
  BcBridgeEndTest::TearDown();
}

void BcModuleOnLinkTest::SetUp() {
  BcBridgeEndTest::SetUp();
  bridges_.accept();
  peer_ = bridges_.modulePeer();  // the bridges close it
  ASSERT_GE(peer_, 0);
}

void BcLinkTest::pump(int firstWaitMs) {
  int waitMs = firstWaitMs;
  for (;;) {
    pollfd ready{io_->GetSocketFD(), POLLIN, 0};
    if (poll(&ready, 1, waitMs) <= 0) return;
    manager_.Wait(0);
    manager_.Dispatch();
    if (!io_->isUp()) return;
    waitMs = 20;
  }
}

void BcLinkTest::feed(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // This must not block: the reader runs in the same thread, so a full socket buffer empties
    // only when pump is called.
    ssize_t written = ::send(peer_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (written > 0) done += static_cast<size_t>(written);
    // Let the link take what is queued before writing more.
    pump(written > 0 ? 0 : 50);
  }
  pump();
}

Bytes BcBridgeEndTest::readSent(size_t count) {
  Bytes sent;
  // A timeout or a closed link gives a short result, and one read may bring more than count bytes.
  while (sent.size() < count) {
    pollfd ready{peer_, POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) break;
    uint8_t buffer[4096];
    ssize_t n = read(peer_, buffer, sizeof buffer);
    if (n <= 0) break;
    sent.insert(sent.end(), buffer, buffer + n);
  }
  return sent;
}

int BcBridgeEndTest::countInLog(const std::string& text) const {
  std::string all = log();
  int count = 0;
  // Stepping by one character counts overlapping matches too.
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
  return count;
}
