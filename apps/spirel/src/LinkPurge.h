// A purge of one module's link: while the module holds its request line
// high, one attempt after another asks for its message with the request
// word and discards the reply, up to its terminator, or gives up on a reply
// that has not begun after kModuleReplyReads reads. The attempts are
// counted down: 99 at most.
#pragma once

#include <cstdint>

#include "HostPackets.h"
#include "ModuleDevice.h"

class LinkPurge {
 public:
  enum class Progress {
    kEnded,
    kReplyAwaited,  // a request word waits for its reply: read again a gap later
    kDeviceLost,
  };

  LinkPurge(ModuleDevice& device, HostPackets& packets) : device_(device), packets_(packets) {}

  void begin();
  // Takes the purge's steps that need no wait.
  Progress advance();
  // Once it has ended: 1 done, 0 timed out with the request line still high.
  int end();
  // Drops the reply a request word waits for; the purge ends there.
  void abandon() { awaitingReply_ = false; }
  // The start-up purge, before any client can connect: run through in
  // place, each wait for a reply a delay. 1 done, 0 timed out or the
  // device lost.
  int runThrough();

 private:
  // Reads and logs the rest of the message the byte begins; false when
  // the device is lost meanwhile.
  bool discardMessage(uint8_t first);

  ModuleDevice& device_;
  HostPackets& packets_;
  int counter_ = 0;  // counted down before each attempt
  int level_ = 0;    // the request line as last read
  bool awaitingReply_ = false;
  int reads_ = 0;  // reads of the reply made in this attempt
};
