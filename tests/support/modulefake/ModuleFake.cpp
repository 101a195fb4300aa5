/*
 * Joins a module core to the link layer by replacing the link's operations and standing a socket
 * pair in for the connection. What the link sends enters the core within the same call; what the
 * core answers is queued in pending_ and written as far as the socket takes it. The queue is tried
 * again after hooked reads, control commands and caughtUp, so one thread can play both ends
 * without blocking.
 */
#include "ModuleFake.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

std::shared_ptr<modulefake::ModuleMenu> menuOf(const std::string& menuFile) {
  std::string error;
  std::shared_ptr<modulefake::ModuleMenu> menu =
      modulefake::ModuleMenu::load(menuFile.empty() ? MODULE_FAKE_MENU : menuFile, error);
  if (!menu) throw std::runtime_error(error);
  return menu;
}

}  // namespace

ModuleFake::ModuleFake(const std::string& menuFile)
    : core_(menuOf(menuFile), MODULE_FAKE_REGISTERS), control_(core_) {
  core_.onTransmit([this](const modulefake::Bytes& bytes) { transmit(bytes); });
  const BcLinkHooks link = BCIO_LinkHooks();
  BcLinkHooks fake;
  fake.open = [this](const std::string&, int, bool) { return openLink(); };
  fake.send = [this](CSocket&, const uint8_t* bytes, size_t count) {
    if (moduleEnd_ < 0) return false;
    core_.receive(modulefake::Bytes(reinterpret_cast<const char*>(bytes), count));
    return true;
  };
  // The link reads as it always does; what did not fit before has room now.
  fake.receive = [this, link](CSocket& socket, uint8_t* bytes, size_t size) {
    // Uses the copy taken before installing: BCIO_LinkHooks() would by now lead back to this
    // lambda.
    const int count = link.receive(socket, bytes, size);
    flush();
    return count;
  };
  before_ = BCIO_InstallLinkHooks(fake);
}

ModuleFake::~ModuleFake() {
  // Comes first, as the installed lambdas hold this object's address.
  BCIO_InstallLinkHooks(before_);
  closeLink();
}

std::string ModuleFake::command(const std::string& line) {
  const std::string answer = control_.handle(line);
  flush();
  return answer;
}

bool ModuleFake::caughtUp(const LinkTraffic&) {
  flush();
  if (moduleEnd_ < 0) return true;
  int unread = 0;
  // SIOCOUTQ counts bytes written here that the peer has not read; a failing ioctl counts as not
  // caught up.
  return pending_.empty() && ioctl(moduleEnd_, SIOCOUTQ, &unread) == 0 && unread == 0;
}

// The bridge serves one host: a new link replaces the old, which sees its
// module go.
int ModuleFake::openLink() {
  closeLink();
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return BcLinkHooks::kNoLink;
  moduleEnd_ = ends[0];
  // Only this end is non-blocking: a full socket must give EAGAIN, not stall the thread that also
  // has to read.
  fcntl(moduleEnd_, F_SETFL, fcntl(moduleEnd_, F_GETFL) | O_NONBLOCK);
  core_.connected();
  return ends[1];
}

void ModuleFake::closeLink() {
  if (moduleEnd_ >= 0) close(moduleEnd_);
  moduleEnd_ = -1;
  pending_.clear();
}

void ModuleFake::transmit(const modulefake::Bytes& bytes) {
  if (moduleEnd_ < 0) {
    core_.note("no host connected, " + std::to_string(bytes.size()) + " bytes not sent");
    return;
  }
  pending_ += bytes;
  flush();
}

void ModuleFake::flush() {
  while (!pending_.empty() && moduleEnd_ >= 0) {
    // MSG_NOSIGNAL turns a vanished reader into an error return; SIGPIPE would end the test
    // process.
    const ssize_t written = send(moduleEnd_, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    if (written > 0) {
      pending_.erase(0, static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      // The link has gone: nobody reads the rest.
      core_.note("send failed, " + std::to_string(pending_.size()) + " bytes dropped");
      pending_.clear();
    }
  }
}
