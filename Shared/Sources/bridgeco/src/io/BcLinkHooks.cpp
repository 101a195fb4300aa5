#include "BcLinkHooks.h"

#include <unistd.h>

#include "SocketClient.h"
#include "StartupFailure.h"

namespace {
// Off while a lost link is being retried: a bridge that is not back yet is
// no start-up failure.
bool reportOpenFailures = true;

// A connected TCP client's descriptor, kept after the client that made it
// is gone: the link's socket takes it over.
int openTcpLink(const std::string& host, int port) {
  CSocketClient client("bcio");
  if (!client.init(host, port, false, false)) {
    if (reportOpenFailures) reportStartupFailure(client.connectFailure());
    return BcLinkHooks::kNoLink;
  }
  return dup(client.GetSocketFD());
}

bool writeThrough(CSocket& link, const uint8_t* bytes, size_t count) {
  return link.Write(reinterpret_cast<const char*>(bytes), static_cast<int>(count)) == 0;
}

int readOnce(CSocket& link, uint8_t* bytes, size_t size) {
  return link.Read(bytes, static_cast<int>(size));
}

// Made on first use, so a link opened during static start-up finds it.
BcLinkHooks& installed() {
  static BcLinkHooks hooks = BCIO_DefaultLinkHooks();
  return hooks;
}
}  // namespace

BcLinkHooks BCIO_DefaultLinkHooks() { return BcLinkHooks{openTcpLink, writeThrough, readOnce}; }

BcLinkHooks BCIO_InstallLinkHooks(const BcLinkHooks& hooks) {
  const BcLinkHooks before = installed();
  const BcLinkHooks defaults = BCIO_DefaultLinkHooks();
  installed().open = hooks.open ? hooks.open : defaults.open;
  installed().send = hooks.send ? hooks.send : defaults.send;
  installed().receive = hooks.receive ? hooks.receive : defaults.receive;
  return before;
}

const BcLinkHooks& BCIO_LinkHooks() { return installed(); }

int BCIO_OpenQuietly(const std::string& host, int port) {
  reportOpenFailures = false;
  const int fd = installed().open(host, port);
  reportOpenFailures = true;
  return fd;
}
