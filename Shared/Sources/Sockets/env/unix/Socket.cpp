/*
 * Wraps one descriptor as an endpoint of the select loop: it reads, writes, reads lines and hands
 * readable events to a data sink. The descriptor is passed to a constructor or filled in by a
 * derived class, and the destructor closes it; reads and writes first assert that it is set. Read
 * errors split into soft ones, which look like an end of stream, and the rest, which go to
 * DIE_ERROR. A failed write instead returns 1 and leaves its mark in status_ for the owner to
 * find.
 */
#include "Socket.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "AcceptedConnections.h"
#include "FatalReport.h"
#include "SocketManager.h"
#include "dbstrm.h"

namespace {
// Errors a peer or the network causes on a connected socket, and a socket
// with nothing to read: the read ends quietly, the peer is not trusted
// enough to be allowed to stop the program.
bool isSoftReadError(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since equal case labels would be an error.
    case EWOULDBLOCK:
#endif
    case ECONNRESET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNREFUSED:
      return true;
    default:
      return false;
  }
}

bool isNothingWaiting(int error) {
#if EWOULDBLOCK != EAGAIN
  if (error == EWOULDBLOCK) return true;
#endif
  return error == EAGAIN;
}

// One write of the rest of the buffer. Sockets are written with send so that
// a peer that has gone away gives EPIPE instead of a SIGPIPE that would end
// the process; other descriptors (serial ports) take a plain write.
ssize_t writeSome(int fd, const char* data, size_t length, bool& isSocket) {
  // The caller keeps isSocket across the writes of one buffer, so a serial port costs a single
  // failed send per buffer and goes straight to write after that.
  if (isSocket) {
    ssize_t written = send(fd, data, length, MSG_NOSIGNAL);
    if (written >= 0 || errno != ENOTSOCK) return written;
    isSocket = false;
  }
  return write(fd, data, length);
}
}  // namespace

CSocket::CSocket(const std::string& name)
    : sockfd(INVALID_SOCKET),
      dataSink_(nullptr),
      ownsSink_(true),
      name_(name),
      socketManager_(nullptr),
      status_(kStatusOk) {}

// Takes over newSockfd, which the destructor closes.
CSocket::CSocket(int newSockfd, const std::string& name)
    : sockfd(newSockfd),
      dataSink_(nullptr),
      ownsSink_(true),
      name_(name),
      socketManager_(nullptr),
      status_(kStatusOk) {
  cnetworking << "CSocket::CSocket(newSockfd = " << newSockfd << ", name = " << name << ")"
              << std::endl;
  CheckSocket();
}

CSocket::~CSocket() {
  // Leaves the list first, so that it holds no pointer to a dead socket. The list is shared, so it
  // still exists here even if the server has gone before its connections.
  if (acceptedConnections_) acceptedConnections_->remove(this);
  if (sockfd != INVALID_SOCKET) {
    close(sockfd);
    if (dataSink_ != nullptr && ownsSink_) {
      delete dataSink_;
      dataSink_ = nullptr;
    }
  }
}

int CSocket::GetStatus() { return status_; }

// A socket is in one list at a time: it leaves the old one before it joins the new, and null just
// takes it out.
void CSocket::JoinAcceptedConnections(std::shared_ptr<AcceptedConnections> connections) {
  if (acceptedConnections_) acceptedConnections_->remove(this);
  acceptedConnections_ = std::move(connections);
  if (acceptedConnections_) acceptedConnections_->add(this);
}

// The sink's answer goes back to the caller unchanged.
int CSocket::HandleInput(CSocketManager& manager) {
  ASSERT_MSG_SHOWN(dataSink_ != nullptr, "dataSink_ != __null", "CSocket must have sink for data");
  return dataSink_->HandleInput(manager);
}

bool CSocket::HasPendingInput() const {
  return dataSink_ != nullptr && dataSink_->HasPendingInput();
}

int CSocket::BytesAvailable() {
  CheckSocket();
  int available = 0;
  if (ioctl(sockfd, FIONREAD, &available) < 0) DIE_ERROR("ioctl failed");
  return available;
}

// Gives 0 both at end of stream and on a soft error, so a caller that must tell "nothing yet" from
// "closed" needs ReadWaiting. Being a plain read, it also serves pipes.
int CSocket::Read(void* buffer, int size) {
  ASSERT(size >= 0);
  CheckSocket();
  ssize_t bytesRead;
  do {
    bytesRead = read(sockfd, buffer, size);
  } while (bytesRead < 0 && errno == EINTR);
  if (bytesRead >= 0) return static_cast<int>(bytesRead);
  int error = errno;
  if (isSoftReadError(error)) return 0;
  readFailed(error, bytesRead);
}

int CSocket::ReadWaiting(void* buffer, int size) {
  ASSERT(size >= 0);
  CheckSocket();
  ssize_t bytesRead;
  do {
    // MSG_DONTWAIT makes this one call non-blocking and leaves the descriptor's own mode alone;
    // recv needs a real socket.
    bytesRead = recv(sockfd, buffer, size, MSG_DONTWAIT);
  } while (bytesRead < 0 && errno == EINTR);
  if (bytesRead >= 0) return static_cast<int>(bytesRead);
  int error = errno;
  // Must come before the soft test, which also accepts EAGAIN and would turn "nothing waiting"
  // into the 0 that stands for a closed peer.
  if (isNothingWaiting(error)) return kNothingWaiting;
  if (isSoftReadError(error)) return 0;
  readFailed(error, bytesRead);
}

void CSocket::readFailed(int error, ssize_t bytesRead) {
  cerror << "socket = " << *this << std::endl;
  std::cerr << "errno = " << error << std::endl
            << "bytesRead = " << bytesRead << std::endl
            << "sockfd = " << sockfd << std::endl
            << "name = " << name_ << std::endl;
  // The output above can change errno, so the saved value is put back for DIE_ERROR.
  errno = error;
  DIE_ERROR("Read:read failed");
}

// The buffer needs maxLength + 1 bytes, for the closing null. The terminator is stored and
// counted: from "ab\ncd" with '\n' and maxLength 10 it stores "ab\n", returns 3 and leaves "cd"
// unread.
int CSocket::ReadLine(char* buffer, int maxLength, char terminator) {
  ASSERT_VALID_PTR(buffer);
  ASSERT(maxLength >= 0);
  CheckSocket();
  int stored = 0;
  while (stored < maxLength) {
    // One byte per call, because anything taken beyond the terminator would be lost to the next
    // read.
    ssize_t bytesRead = recv(sockfd, buffer + stored, 1, 0);
    if (bytesRead < 0 && errno == EINTR) continue;
    // End of stream or a soft error closes the line early: the caller gets what has arrived,
    // possibly 0 bytes, without a terminator.
    if (bytesRead == 0 || (bytesRead < 0 && isSoftReadError(errno))) break;
    if (bytesRead < 0) {
      int error = errno;
      cerror << "bytesRead = " << bytesRead << std::endl;
      errno = error;
      DIE_ERROR("ReadLine:read failed");
    }
    if (buffer[stored++] == terminator) break;
  }
  buffer[stored] = '\0';
  cnetworking << "ReadLine: read " << buffer << std::endl;
  return stored;
}

// Returns 0 when everything is out, else 1; a failure may come after part of the buffer was sent.
// EAGAIN counts as a failure here, so a full non-blocking descriptor fails the write.
int CSocket::Write(const char* buffer, int length) {
  CheckSocket();
  DEBUG_TO(cnetworking) << "CSocket::Write(buffer, length = " << length << ": " << *this
                        << std::endl;
  bool isSocket = true;
  int done = 0;
  // A short write is continued until the whole buffer is out.
  while (done < length) {
    // With length 10 and a first write of 4, the next call offers the 6 bytes from buffer + 4.
    ssize_t written = writeSome(sockfd, buffer + done, length - done, isSocket);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      int error = errno;
      status_ = kStatusWriteFailed;
      cerror << "CSocket::Write: write() failed with errno: " << error << std::endl;
      return 1;
    }
    // No progress and no errno: trying again could loop forever.
    if (written == 0) {
      status_ = kStatusWriteFailed;
      cerror << "CSocket::Write: bytesWritten = " << done << ", length = " << length
             << std::endl;
      return 1;
    }
    done += static_cast<int>(written);
  }
  return 0;
}

int CSocket::Write(const std::string& text) {
  CheckSocket();
  DEBUG_TO(cnetworking) << "CSocket::Write: " << text << " to " << *this << std::endl;
  // Sends size() bytes, embedded nulls included, whereas the overload for a plain C string stops
  // at the first null.
  return Write(text.data(), static_cast<int>(text.size()));
}

int CSocket::Write(const char* text) {
  const char* string = text;
  ASSERT_VALID_PTR(string);
  CheckSocket();
  return Write(text, static_cast<int>(strlen(text)));
}

int CSocket::GetSocketFD() const {
  CheckSocket();
  return sockfd;
}

// Replacing a sink does not delete the earlier one. With ownsSink false the sink belongs to
// someone else and the destructor leaves it alone.
void CSocket::SetDataSink(IDataSink* sink, bool ownsSink) {
  dataSink_ = sink;
  ownsSink_ = ownsSink;
}

void CSocket::CheckSocket() const { ASSERT(sockfd != INVALID_SOCKET); }

// Null detaches. A socket that changes managers must be detached first, as attaching asserts that
// it has none.
void CSocket::SetSocketManager(CSocketManager* socketManager) {
  if (socketManager != nullptr) {
    ASSERT_VALID_PTR(socketManager);
    ASSERT_MSG_SHOWN(socketManager_ == nullptr, "socketManager_ == __null",
               "Attempted to add a socket to a SocketManager when it is already attached to a "
               "SocketManager");
  }
  socketManager_ = socketManager;
}

// GetSocketFD asserts a valid descriptor, so a socket can be printed only while it has one.
std::ostream& operator<<(std::ostream& out, const CSocket& socket) {
  return out << "CSocket:" << socket.GetName() << " :" << "fd=" << socket.GetSocketFD();
}
