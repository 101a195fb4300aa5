// The bus I/O behind remote variables. One object implements it in the
// program, made and installed at start-up (QVIo_install); QVIo_get returns
// it. Tests install a recording one. The value sent by Set is read from the local
// variable at the local path when no data are given; the device's answers
// come back later as byte sets on the local path.
#pragma once

#include "PathRecord.h"

// The bus engine's event record: event id, data word, second data word.
struct QuilEvent;

// The two paths of a request: the value on the remote device first, then the
// local variable that mirrors it.
struct QVPathPair {
  const PATH* remote;
  const PATH* local;
};

// IQVIo::Set: the request was sent or queued.
constexpr int QVIO_SENT = 0;
// IQVIo::WaitIdle: no transaction carries the path any more, or the wait ran
// out first.
constexpr int QVIO_IDLE = 1;
constexpr int QVIO_STILL_BUSY = 0;

class IQVIo {
 public:
  virtual ~IQVIo() {}

  // Once, right after creation: queued holds requests to a device back while
  // a transaction with it is open; answerGets answers the bus's GET requests
  // and from then on pushes every change of a variable that was asked for.
  virtual void Configure(bool queued, bool answerGets) = 0;
  // Sends (or queues behind a transaction in progress with that device) a
  // SET of the remote path to the device at address {controller, zone,
  // keypad} on port (254: every port), acknowledged when ack is non-zero.
  // Returns QVIO_SENT when the request was sent or queued, anything else when
  // it was refused and nothing will be sent.
  virtual int Set(const QVPathPair& paths, unsigned char port, const unsigned char address[3],
                  unsigned char ack, const unsigned char* data, unsigned short length) = 0;
  // Event with the program's own bus address as the source.
  virtual int EventFromOwnAddress(const QVPathPair* paths, unsigned char port,
                                  const unsigned char address[3], unsigned char noAck,
                                  const QuilEvent& event) = 0;
  // Sends (or queues) an EVENT to the device at address (null: the engine's
  // next target) from source, with the paths (null: 1.0 for both),
  // acknowledged unless noAck is non-zero.
  virtual int Event(const QVPathPair* paths, unsigned char port, const unsigned char address[3],
                    const unsigned char source[3], unsigned char noAck,
                    const QuilEvent& event) = 0;
  // Starts (or queues) a GET of the remote path; the answer is a SET of the
  // local path.
  virtual int Get(const QVPathPair& paths, unsigned char port, const unsigned char address[3]) = 0;
  // Waits until no bus transaction carries the local path: QVIO_IDLE when that
  // happened, QVIO_STILL_BUSY when the wait ran out.
  virtual int WaitIdle(const PATH& local) = 0;
};

// Installs the program's one bus I/O object (null: none), returning the one
// installed before.
IQVIo* QVIo_install(IQVIo* io);
// The program's one bus I/O object; stops the program when none was
// installed.
IQVIo* QVIo_get();
