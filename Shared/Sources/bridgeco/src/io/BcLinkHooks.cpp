#include "BcLinkHooks.h"

#include <fcntl.h>

#include "SocketClient.h"
#include "StartupFailure.h"

namespace {
int openTcpLink(const std::string& host, int port, bool reportFailure) {
  return BCIO_ConnectTcp("bcio", host, port, reportFailure);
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

int BCIO_ConnectTcp(const std::string& name, const std::string& host, int port,
                    bool reportFailure) {
  CSocketClient client(name);
  if (!client.init(host, port, false, false)) {
    if (reportFailure) reportStartupFailure(client.connectFailure());
    return BcLinkHooks::kNoLink;
  }
  // The client closes its own descriptor when it goes; the socket that
  // carries the link keeps this one.
  return fcntl(client.GetSocketFD(), F_DUPFD_CLOEXEC, 0);
}
