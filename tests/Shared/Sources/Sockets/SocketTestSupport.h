// Small helpers for the socket tests: descriptor pairs, the port a server got,
// and a sink that records its calls.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "Socket.h"
#include "SocketManager.h"

// Two connected stream sockets (AF_UNIX).
std::pair<int, int> makeSocketPair();

// The local port of a bound socket.
int localPort(int fd);

// Reads exactly length bytes from fd (blocking), or fewer at end of stream.
std::string readExactly(int fd, size_t length);

// Bytes readable now on fd.
int readable(int fd);

// A sink that counts its calls and answers with behaviour (default: drain
// and keep the socket, or 0 at end of stream).
class RecordingSink : public IDataSink {
 public:
  using Behaviour = std::function<int(CSocket&, CSocketManager&)>;

  RecordingSink(CSocket* socket, int* calls, int* destroyed = nullptr, Behaviour behaviour = {});
  ~RecordingSink() override;
  int HandleInput(CSocketManager& manager) override;

  static int drainOrClose(CSocket& socket);

 private:
  CSocket* socket_;
  int* calls_;
  int* destroyed_;
  Behaviour behaviour_;
};

// A socket on fd with a RecordingSink.
CSocket* makeRecordedSocket(int fd, const std::string& name, int* calls, int* destroyed = nullptr,
                            RecordingSink::Behaviour behaviour = {});

// Captures what a debug stream writes while alive.
class StreamCapture {
 public:
  explicit StreamCapture(std::ostream& stream);
  ~StreamCapture();
  std::string text() const;

 private:
  std::ostream& stream_;
  std::ostringstream* output_;
};
