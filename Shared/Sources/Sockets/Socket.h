// The socket base class under the select loop: a file descriptor with
// blocking reads and writes, a name for log lines, an optional data sink that
// takes its input, and the manager it is registered with.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <memory>
#include <ostream>
#include <string>

#define INVALID_SOCKET (-1)

class CSocketManager;
class AcceptedConnections;

// Takes the input of a socket that names it as its data sink, so an object
// can serve a socket without subclassing it. The result is the socket's
// result: 0 makes the manager delete the socket (and with it a sink the
// socket owns).
class IDataSink {
 public:
  virtual ~IDataSink() = default;
  virtual int HandleInput(CSocketManager& manager) = 0;
  // See CSocket::HasPendingInput.
  virtual bool HasPendingInput() const { return false; }
};

class CSocket {
 public:
  // Status values.
  static constexpr int kStatusOk = 0;
  static constexpr int kStatusNotConnected = 5;
  static constexpr int kStatusWriteFailed = 6;

  explicit CSocket(const std::string& name);
  CSocket(int newSockfd, const std::string& name);
  // Closes the descriptor and deletes an owned sink.
  virtual ~CSocket();

  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // 0 usable, 5 not connected, 6 a write failed.
  virtual int GetStatus();
  // Called by the manager when the descriptor is readable; 0 asks the
  // manager to remove and delete this socket. The default forwards to the
  // data sink.
  virtual int HandleInput(CSocketManager& manager);
  // Bytes readable now.
  virtual int BytesAvailable();
  // One read; 0 at end of stream and on a reset or unreachable peer.
  virtual int Read(void* buffer, int size);
  // One read that does not wait, for a socket the wait found readable: no
  // size query first, whatever waits (at most size bytes) comes at once. As
  // Read, but kNothingWaiting when no byte is there (a poll from inside the
  // pass took them first).
  int ReadWaiting(void* buffer, int size);
  static constexpr int kNothingWaiting = -1;
  // Reads byte by byte until maxLength bytes or the terminator (stored and
  // counted) or end of stream; then a NUL, so buffer holds maxLength + 1.
  // Returns the bytes stored.
  virtual int ReadLine(char* buffer, int maxLength, char terminator);
  // Writes the whole buffer: 0 on success; 1, with status 6, when the peer
  // is gone or the write fails.
  virtual int Write(const char* buffer, int length);
  // A socket that holds input it has taken but not served yet (it serves a
  // share of a busy peer's input per pass, so that the other sockets are not
  // held up behind it) is handed to HandleInput at the next pass whether or
  // not new bytes arrive, and the manager's wait does not block meanwhile.
  // HandleInput must then not wait for a read: it serves what it holds. The
  // default asks the data sink.
  virtual bool HasPendingInput() const;
  // A socket that keeps bytes its peer has not taken yet asks the manager to
  // watch it for writability (CSocketManager::NoteOutputPending, when it
  // begins to keep some) and is handed the moment it can send more. The
  // plain socket writes through and never keeps anything.
  virtual bool HasPendingOutput() const { return false; }
  virtual void FlushOutput() {}
  // Writes between the two may be kept and sent together at the release: a
  // server that answers several requests from one read sends the answers in
  // one write. The plain socket writes through.
  virtual void HoldOutput() {}
  virtual void ReleaseOutput() {}
  // A socket that needs the loop awake at a time of its own (CLOCK_MONOTONIC),
  // input or not, says so with AsksForWakeTimes (asked once, when it is
  // registered), gives that time here and the manager's wait ends by then.
  // The manager asks before each wait, with the time it read; a time that has
  // come by then is given once, as an expired timer fires once.
  virtual bool AsksForWakeTimes() const { return false; }
  virtual bool TakeWakeTime(const struct timespec& now, struct timespec& due) {
    (void)now;
    (void)due;
    return false;
  }
  virtual int Write(const std::string& text);
  virtual int Write(const char* text);

  // Checks the descriptor and returns it.
  int GetSocketFD() const;
  const std::string& GetName() const { return name_; }
  void SetDataSink(IDataSink* sink, bool ownsSink = true);
  // The descriptor must be open.
  void CheckSocket() const;
  // Records the manager this socket is registered with; null detaches.
  void SetSocketManager(CSocketManager* socketManager);
  // The server that accepted this connection keeps its open connections in
  // a record that each of them joins; deleting the socket leaves it.
  void JoinAcceptedConnections(std::shared_ptr<AcceptedConnections> connections);
  // When the socket last had input, or was registered (CLOCK_MONOTONIC). The
  // manager notes it, so that a server at its limit can tell which of its
  // connections has been idle longest.
  void NoteInput(const struct timespec& now) { lastInput_ = now; }
  const struct timespec& LastInput() const { return lastInput_; }

 protected:
  int sockfd;
  IDataSink* dataSink_;
  bool ownsSink_;
  std::string name_;
  CSocketManager* socketManager_;
  int status_;

 private:
  // Reports a read that failed with an error no peer causes; ends the process.
  [[noreturn]] void readFailed(int error, ssize_t bytesRead);

  std::shared_ptr<AcceptedConnections> acceptedConnections_;
  struct timespec lastInput_ = {0, 0};
};

// "CSocket:<name> :fd=<descriptor>"
std::ostream& operator<<(std::ostream& out, const CSocket& socket);
