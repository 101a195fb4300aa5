// The engine's network branch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommandReading.h"
#include "PathRecord.h"
#include "QuilAddress.h"
#include "QuilHandler.h"
#include "QuilObject.h"

class CSocketManager;

// Length of the hardware-address object: "00:11:22:33:44:55" and a NUL.
constexpr uint16_t QUIL_MAC_TEXT_SIZE = 18;

// eth0's hardware address as ifconfig tells it, read without holding up the
// loop: ifconfig runs as a child whose output the loop of the given manager
// reads. A GET of the hardware-address object that comes before any read has
// ended is answered when the run ends, as the readers of a remote value are.
// The first address read is kept while the program runs. A failed read (no
// eth0, or output that is not six hex pairs) is tried again only after
// CommandReading::kRetryIntervalMs; until the retry has ended, reads answer
// zeros at once. A run that hangs is ended after CommandReading::kTimeLimitMs
// and fails: the GETs that waited for it are answered with zeros.
//
// The program owns it and installs it (QUILNET_InstallHardwareAddress) for
// the object's get function and the GET responder to reach.
class QuilHardwareAddress {
 public:
  // GETs waiting for a run; more are answered at once with what is at hand.
  static constexpr size_t kWaitingGetsMax = 32;

  // The clock dates failures; tests step it, and shorten the time limit.
  explicit QuilHardwareAddress(CSocketManager& manager,
                               CommandReading::Clock clock = CommandReading::monotonicMilliseconds,
                               long long timeLimitMs = CommandReading::kTimeLimitMs);
  ~QuilHardwareAddress();

  QuilHardwareAddress(const QuilHardwareAddress&) = delete;
  QuilHardwareAddress& operator=(const QuilHardwareAddress&) = delete;

  // A read: starts a run of ifconfig when no address is kept, none runs and
  // no failure is recent. True when the text answers now (an address is
  // kept, or a read failed), false while the first run is under way.
  bool read();
  bool running() const { return reading_.running(); }
  // Whether a read answers now without waiting: an address is kept, or the
  // last read failed. Until then a GET of the object may have to wait.
  bool answersNow() const { return reading_.settled() != CommandReading::Answer::kPending; }
  // The text a read answers now: the kept address, or zeros.
  const char* text() const { return text_; }
  // Holds a GET of the object while the first run is under way, to be
  // answered at its end; false when it is to be answered now.
  bool holdGet(const QuilPathPair* pair, uint8_t port, const QuilFrameContext* frame);
  // Drops the kept address and any failure: the next read asks again.
  void forget();

 private:
  struct HeldGet {
    PATH asked;
    PATH answerTo;
    uint8_t port;
    QuilFrameContext frame;
  };

  void runEnded();

  CommandReading reading_;
  char text_[QUIL_MAC_TEXT_SIZE];
  std::vector<HeldGet> held_;
};

// The hardware address the engine's object reads; null (the start) reads
// zeros.
void QUILNET_InstallHardwareAddress(QuilHardwareAddress* address);

// Get function of the hardware-address object. A read that starts at the
// object's first byte is a read of the installed hardware address (which may
// start a run); reads further in take the text that read left. The text goes
// into the object's buffer when it has one, else the cursor's window of it
// into out. Result 0.
uint8_t QUILNET_GetMacAddress(QuilHandler* cursor, uint8_t* out);

// GET responder (requested type QUILGET_ANSWER_SET) of a program with the
// hardware-address object: a GET of that object waits for a run under way;
// every other GET is answered as QUILSET_Respond answers it.
uint8_t QUILNET_RespondGet(const QuilPathPair* pair, uint8_t port, const QuilFrameContext* frame);

// Drops the kept address of the installed hardware address: the next read
// asks ifconfig again.
void QUILNET_ForgetMacAddress();

// The same text for a raw command output: dashes become colons, the text ends
// at the first line break, and anything but six hex pairs gives zeros.
// text receives QUIL_MAC_TEXT_SIZE bytes. True when it holds an address.
bool QUILNET_FormatMacAddress(const char* output, bool commandOk, char* text);
// Whether a command's output is a hardware address as the text above takes
// it: an empty or other output (ifconfig before eth0 exists) is none.
bool QUILNET_IsMacAddressOutput(const std::string& output);
