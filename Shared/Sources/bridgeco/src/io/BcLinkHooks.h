// The operations of strovel's module link, as a table installed at start-up.
// The program runs on the default, the TCP connection to the module bridge
// daemon; a test installs its own to put a module in the same process, and
// the rest of the link (stuffing, the receiver, the owner's events) stays the
// same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CSocket;

struct BcLinkHooks {
  // What open returns when there is no link.
  static constexpr int kNoLink = -1;

  // Opens the link to host:port; a descriptor the select loop watches for
  // the module's bytes (the link owns and closes it), or kNoLink.
  std::function<int(const std::string& host, int port)> open;
  // Writes one whole packet on the link's socket; false when it did not go.
  std::function<bool(CSocket& link, const uint8_t* bytes, size_t count)> send;
  // One read of at most size bytes from the link's socket; 0 when the peer
  // has gone.
  std::function<int(CSocket& link, uint8_t* bytes, size_t size)> receive;
};

// The TCP link: connect, write through, read once.
BcLinkHooks BCIO_DefaultLinkHooks();
// Installs the link's operations (copied; an empty entry takes the
// default's) for the links opened from now on; the hooks in place before
// are returned, so a test can put them back.
BcLinkHooks BCIO_InstallLinkHooks(const BcLinkHooks& hooks);
// The operations in force.
const BcLinkHooks& BCIO_LinkHooks();
// Opens through the installed hooks, as a retry does: a failure is no
// start-up failure and is not reported.
int BCIO_OpenQuietly(const std::string& host, int port);
