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
  // the module's bytes (the link owns and closes it), or kNoLink. A link
  // that cannot be opened is reported as a start-up failure when asked (at
  // start-up), and not otherwise (a retry after a loss).
  std::function<int(const std::string& host, int port, bool reportFailure)> open;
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
// The TCP connection to a bridge daemon that the default open makes, for a
// socket of that name (the relay client of the authentication bridge makes
// it too): a descriptor the socket takes over, or BcLinkHooks::kNoLink.
int BCIO_ConnectTcp(const std::string& name, const std::string& host, int port, bool reportFailure);
