/*
 * Mirrors a variable of another bus device in a local integer, text or blob. QVRemote holds the
 * paths, the device address and the validity flag, and starts transfers through the bus I/O
 * object; the value classes keep the local copy. A fetch clears valid_, and the byte-wise set that
 * stores an answer sets it again, so typed reads fail in between. A typed set stores locally
 * first, then sends, and puts the old value back when the send is refused.
 */
#include "QVRemote.h"

#include <cstring>

#include "FatalReport.h"
#include "QVBytes.h"
#include "dbstrm.h"

namespace {
const unsigned char kEveryPort = 254;
}  // namespace

// ---- QVRemote ----------------------------------------------------------------

QVRemote::QVRemote(const QVPath& path, const QVPath& devPath, const unsigned char address[3],
                   unsigned char ack)
    : valid_(false), devQVPath(devPath), devAddress_{}, path_(path), ack_(ack) {
  ASSERT_VALID_PTR(address);
  // Copied, so the caller's array need not outlive the constructor.
  std::memcpy(devAddress_, address, sizeof(devAddress_));
}

QVRemote::~QVRemote() {}

unsigned char QVRemote::port() const { return kEveryPort; }

// The pair points into the two buffers of the caller, which must stay alive for as long as the
// pair is used.
QVPathPair QVRemote::pathPair(PATH& remote, PATH& local) const {
  devQVPath.getPath(remote);
  path_.getPath(local);
  return QVPathPair{&remote, &local};
}

void QVRemote::rx() {
  cqv << "QVRemote::rx()" << std::endl;
  // Cleared before the request goes out, so an answer stored during the call is not wiped
  // afterwards. Until an answer is stored, checkGet fails and QVObservable::touch announces
  // nothing.
  valid_ = false;
  PATH remote;
  PATH local;
  QVIo_get()->Get(pathPair(remote, local), port(), devAddress_);
}

int QVRemote::tx() {
  PATH remote;
  PATH local;
  // No value bytes are passed, just null and 0, so the new value has to be in the local copy
  // before this is called.
  return QVIo_get()->Set(pathPair(remote, local), port(), devAddress_, ack_, nullptr, 0);
}

bool QVRemote::waitIdle() {
  PATH local;
  path_.getPath(local);
  return QVIo_get()->WaitIdle(local) == QVIO_IDLE;
}

// Finishes a typed set whose local store has already run, with result being what that store
// returned. For example, setting 5 over a valid 5 gives 1 and sends nothing. Over an invalid 5 the
// device's value is unknown, so it is sent and the result becomes 0, which makes QVObservable
// notify. A read-only variable is never sent from here.
template <typename Value>
int QVRemote::sendSet(int result, bool readOnly, Value& value, const Value& previous) {
  if (!readOnly && (result == QV_CHANGED || (result == QV_UNCHANGED && !valid_))) {
    if (tx() != QVIO_SENT) {
      // valid_ is left alone here, so a copy that was valid before the refused send stays
      // readable.
      value = previous;
      return QV_REJECTED;
    }
    result = QV_CHANGED;
  }
  if (result != QV_REJECTED) valid_ = true;
  return result;
}

// A read-only variable is fetched again, which makes it invalid until the answer arrives; a
// writable one has its local value sent again, with validity unchanged and the send result
// ignored.
void QVRemote::touchRemote(bool readOnly) {
  if (readOnly) {
    rx();
  } else {
    tx();
  }
}

// Without keepValue each subscription drops the copy and, unless block is set, fetches a new one.
// With keepValue a valid copy causes no traffic, and QVObservable can hand it to the new observer
// at once. With block nothing is fetched, but a copy not kept still becomes invalid.
void QVRemote::subscribeRemote(bool keepValue, bool block) {
  if (!keepValue) valid_ = false;
  if (!valid_ && !block) rx();
}

// ---- QVRemoteInteger -----------------------------------------------------------

QVRemoteInteger::QVRemoteInteger(const QVPath& path, const QVPath& devPath,
                                 const unsigned char address[3], int value, int bytes,
                                 bool keepValue, int flags, const std::string& name, int min,
                                 int max, unsigned char ack)
    : QVInteger(value, name, flags, static_cast<unsigned>(bytes), min, max),
      QVRemote(path, devPath, address, ack),
      nBytes(bytes),
      keepValue_(keepValue) {
  cqv << "QVRemoteInteger::QVRemoteInteger(" << name << ")" << std::endl;
}

QVError QVRemoteInteger::get(int& value) {
  cqv << "QVError QVRemoteInteger::get(int&) const" << std::endl;
  if (!valid_) return QV_NOT_AVAILABLE;
  return QVInteger::get(value);
}

// n and offset come from bus frames: anything but one byte inside the size
// delivers nothing. Bytes beyond the four of the value read as 0.
unsigned QVRemoteInteger::get(char* p, unsigned n, unsigned offset) {
  cqv << "unsigned QVRemoteInteger::get(char *p, unsigned n, unsigned offset)" << std::endl;
  ASSERT_VALID_PTR(p);
  if (n != 1 || offset >= size()) return 0;
  // Taken from the current value rather than from a snapshot as in QVInteger, and delivered even
  // while valid_ is false. With a value of 0x1234, offset 0 gives 0x34 and offset 1 gives 0x12.
  p[0] = qvbytes::littleEndianByte(static_cast<unsigned>(value_), offset);
  return 1;
}

// A value the bus I/O refuses at once is not the device's: the previous value
// stays, as does its validity, and the set is rejected.
int QVRemoteInteger::set(int value, bool check) {
  cqv << "QVRemoteInteger::set(" << value << ", " << (check ? 1 : 0) << ")" << std::endl;
  // Saved first because QVInteger::set overwrites value_ before sendSet knows whether the send is
  // accepted.
  int previous = value_;
  int result = QVInteger::set(value, check);
  return sendSet(result, isReadOnly(), value_, previous);
}

// n and offset come from bus frames: a write at an offset or of more than
// four bytes is rejected. Always a change, so observers hear of every answer.
int QVRemoteInteger::set(unsigned char* p, unsigned n, unsigned offset) {
  if (offset != 0 || n > sizeof(unsigned)) return QV_REJECTED;
  if (n) ASSERT_VALID_PTR(p);
  value_ = static_cast<int>(qvbytes::littleEndianValue(p, n));
  // Set before returning, since QVObservable notifies right after this call and its observers then
  // read through get(int&).
  valid_ = true;
  return QV_CHANGED;
}

void QVRemoteInteger::touch() {
  cqv << "QVRemote::touch()" << std::endl;
  touchRemote(isReadOnly());
}

void QVRemoteInteger::invalidate() {
  cqv << "QVRemoteInteger::invalidate()" << std::endl;
  valid_ = false;
}

QVError QVRemoteInteger::checkGet() {
  cqv << "QVError QVRemoteInteger::checkGet()" << std::endl;
  return valid_ ? QV_OK : QV_NOT_AVAILABLE;
}

unsigned QVRemoteInteger::size() const { return static_cast<unsigned>(nBytes); }

// The observer is not kept here; QVObservable holds the list, and this call just decides whether
// to fetch.
void QVRemoteInteger::subscribe(QVObserver&, bool block) {
  cqv << "QVRemoteInteger::subscribe()" << std::endl;
  subscribeRemote(keepValue_, block);
}

// ---- QVRemoteString ------------------------------------------------------------

QVRemoteString::QVRemoteString(const QVPath& path, const QVPath& devPath,
                               const unsigned char address[3], int bytes, bool keepValue,
                               int flags, const std::string& name, unsigned char ack)
    : QVString("", name, flags, 0, 0x7fffffff),
      QVRemote(path, devPath, address, ack),
      keepValue_(keepValue),
      nBytes(bytes) {
  cqv << "QVRemoteString::QVRemoteString: path = " << path << ", devQVPath = " << devPath
      << ", name = " << name << std::endl;
}

QVError QVRemoteString::get(std::string& value) {
  cqv << "QVError QVRemoteString::get(std::string&)" << std::endl;
  if (!valid_) return QV_NOT_AVAILABLE;
  return QVString::get(value);
}

unsigned QVRemoteString::get(char* p, unsigned n, unsigned offset) {
  cqv << "unsigned QVRemoteString::get(char *p, unsigned n, unsigned offset)" << std::endl;
  // Not gated by valid_, unlike the text read: a set on an invalid variable sends before valid_
  // becomes true.
  return QVString::get(p, n, offset);
}

int QVRemoteString::set(const std::string& value, bool check) {
  cqv << "QVRemoteString::set(std::string& \"" << value << "\")" << std::endl;
  // Waits before anything is altered, so a failed wait leaves both the text and its validity as
  // they were.
  if (!waitIdle()) return QV_REJECTED;
  std::string previous = value_;
  int result = QVString::set(value, check);
  return sendSet(result, isReadOnly(), value_, previous);
}

// offset comes from bus frames: a write at an offset is rejected. The last
// byte given stands for the terminator, so an unterminated text loses its
// last character; nothing beyond the n bytes is read, and the caller's
// buffer is left as it is.
int QVRemoteString::set(unsigned char* p, unsigned n, unsigned offset) {
  if (offset != 0) return QV_REJECTED;
  valid_ = true;
  // Handled apart because n - 1 would wrap around for 0, and because p is not checked or read in
  // this case.
  if (n == 0) {
    value_.clear();
    return QV_CHANGED;
  }
  ASSERT_VALID_PTR(p);
  // With n = 3, the bytes 'a', 'b', 0 give "ab", and so do 'a', 'b', 'c'.
  value_ = qvbytes::textUpToZero(p, n - 1);
  return QV_CHANGED;
}

void QVRemoteString::touch() {
  cqv << "QVRemoteString::touch()" << std::endl;
  touchRemote(isReadOnly());
}

void QVRemoteString::invalidate() {
  cqv << "QVRemoteString::invalidate()" << std::endl;
  valid_ = false;
}

QVError QVRemoteString::checkGet() {
  cqv << "QVError QVRemoteString::checkGet()" << std::endl;
  return valid_ ? QV_OK : QV_NOT_AVAILABLE;
}

void QVRemoteString::subscribe(QVObserver&, bool block) {
  cqv << "QVRemoteString::subscribe()" << std::endl;
  subscribeRemote(keepValue_, block);
}

std::ostream& QVRemoteString::print(std::ostream& os) const {
  // Prints the local text even when it is not valid.
  return os << "= \"" << value_ << "\", nBytes = " << nBytes;
}

// ---- QVRemoteBlob --------------------------------------------------------------

QVRemoteBlob::QVRemoteBlob(const QVPath& path, const QVPath& devPath,
                           const unsigned char address[3], int bytes, bool keepValue, int flags,
                           const std::string& name, unsigned char ack)
    : QVHexBytes<QVRemoteString>(path, devPath, address, bytes, keepValue, flags, name, ack) {
  // Byte access comes from QVHexBytes, so a text of "0A1F" counts as 2 bytes, while string access
  // and transfers stay those of QVRemoteString.
  cqv << "QVRemoteBlob::QVRemoteBlob: path = " << path << ", devQVPath = " << devPath
      << ", name = " << name << std::endl;
}

