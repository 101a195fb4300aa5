/*
 * Turns requests for remote variables into engine messages and answers GET requests that arrive
 * from the bus. Set, Event and Get convert their paths and address, then send at once or, with
 * queueing on and a transaction open with the device, hand the request to QuilTxQueue. The
 * engine's end hook posts the message that later releases it. In the other direction AnswerGet
 * replies first and then may register the variable, whose observer sends a SET to the listener at
 * each change. Until Configure is called, nothing is queued and no responder is installed.
 */
#include "QVIoQuil.h"

#include "FatalReport.h"
#include "QVBranch.h"
#include "QuilEvents.h"
#include "QuilGet.h"
#include "QuilSet.h"
#include "QuilTransaction.h"
#include "QuilTxQueue.h"
#include "StateMachineMgr.h"
#include "dbstrm.h"

namespace {

// Where every change of a variable read by GET goes, on every port.
const QuilAddress kChangeListener = {0, 0, 108};
const uint8_t kEveryPort = 254;
// Requests that come from the first stream register their variables.
const uint8_t kRegisteringPort = 0;

// The one responder the engine calls.
QVIoQuil* answering = nullptr;

QuilAddress addressOf(const unsigned char bytes[3]) { return QuilAddress{bytes[0], bytes[1], bytes[2]}; }

// The remote path becomes the engine's target, the local one its source. The pair holds pointers,
// so both records must stay alive while it is used.
QuilPathPair enginePair(const QVPathPair& paths) { return QuilPathPair{paths.remote, paths.local}; }

// A path of the tree without row wildcards, or false.
bool concretePath(const PATH& record, QVPath& out) {
  if (!QVPath::fromRecord(record, record.NumLevels, out)) return false;
  // A wildcard at any level disqualifies the path, since a subscription needs one definite
  // variable. out counts only when the result is true.
  for (unsigned i = 0; i < record.NumLevels; ++i) {
    if (record.levels[i] == PATH_LEVEL_WILDCARD) return false;
  }
  return true;
}

}  // namespace

QVIoQuil::QVIoQuil() : queued_(false), answerGets_(false), defaultPath_{}, queue_(nullptr) {}

// The queue machine stays registered for the program's life; the
// notification nodes go, and with them their subscriptions.
QVIoQuil::~QVIoQuil() {
  // Paths that share a first level share one entry here: 1.4 and 1.7 are both removed through root
  // 1.
  for (unsigned char root : notifiedRoots_) {
    const QVPath path(QVPath(), root);
    if (notificationTree_.exists(path)) notificationTree_.QVTree::remove(path);
  }
  // Only the instance that is answering gives the responder back; QUILSET_Respond then answers
  // GETs alone and registers nothing.
  if (answering == this) {
    answering = nullptr;
    QUILGET_SetResponder(QUILGET_ANSWER_SET, QUILSET_Respond);
  }
}

void QVIoQuil::Configure(bool queued, bool answerGets) {
  queued_ = queued;
  answerGets_ = answerGets;
  // The machine is made once and kept by later calls. init() comes before the hook because
  // OnTransactionEnd looks the machine up by its name.
  if (queued && queue_ == nullptr) {
    queue_ = new QuilTxQueue;
    queue_->init();
    QUILXACT_SetEndHook(OnTransactionEnd);
  }
  if (answerGets) {
    // Set before the responder goes in, so that AnswerGet finds an instance to register with.
    answering = this;
    QUILGET_SetResponder(QUILGET_ANSWER_SET, AnswerGet);
  }
}

bool QVIoQuil::busy(const QuilAddress& address) const {
  return QUILXACT_Busy(&address) != QUIL_XACT_NONE;
}

int QVIoQuil::Set(const QVPathPair& paths, unsigned char port, const unsigned char address[3],
                  unsigned char option, const unsigned char* data, unsigned short length) {
  const QuilAddress device = addressOf(address);
  const QuilPathPair pair = enginePair(paths);
  if (queued_ && busy(device)) return QuilTxQueue::QueueSet(pair, port, device, option, data, length);
  // Given bytes go out as they are; without them the engine takes the value from the pair's local
  // path.
  if (data != nullptr) return QUILSET_SendTo(&pair, data, length, &device, port);
  return QUILSET_SendEx(&pair, nullptr, 0, &device, port, option);
}

int QVIoQuil::EventFromOwnAddress(const QVPathPair* paths, unsigned char port,
                                  const unsigned char address[3], unsigned char noAck,
                                  const QuilEvent& event) {
  QuilAddress own;
  QUILADDR_GetOwnAddress(&own);
  const unsigned char source[3] = {own.controller, own.zone, own.keypad};
  return Event(paths, port, address, source, noAck, event);
}

int QVIoQuil::Event(const QVPathPair* paths, unsigned char port, const unsigned char address[3],
                    const unsigned char source[3], unsigned char noAck, const QuilEvent& event) {
  QuilPathPair pair = {&defaultPath_, &defaultPath_};
  if (paths != nullptr) {
    pair = enginePair(*paths);
  } else {
    // pair already points at defaultPath_, so filling it here gives both sides the two-level path
    // 1.0.
    defaultPath_ = PATH{2, {1, 0}};
  }
  QuilAddress device;
  if (address != nullptr) {
    device = addressOf(address);
  } else {
    // Resolved before the busy test, which needs a definite device.
    QUILADDR_GetTarget(&device);
  }
  // A queued event goes out later from the own address.
  if (queued_ && busy(device)) return QuilTxQueue::QueueEvent(pair, port, device, noAck, event);
  const QuilAddress from = addressOf(source);
  return QUILEVENT_SendAsTo(&pair, &event, noAck != 0 ? 1 : 0, port, &from, &device);
}

int QVIoQuil::Get(const QVPathPair& paths, unsigned char port, const unsigned char address[3]) {
  const QuilAddress device = addressOf(address);
  const QuilPathPair pair = enginePair(paths);
  if (queued_ && busy(device)) return QuilTxQueue::QueueGet(pair, port, device);
  return QUILTX_SendGet(pair, port, device);
}

int QVIoQuil::WaitIdle(const PATH& local) {
  // Nothing to wait for: a request for a busy device is stored instead.
  if (queued_) return QVIO_IDLE;
  return QUILXACT_Wait(&local);
}

uint8_t QVIoQuil::AnswerGet(const QuilPathPair* paths, uint8_t port,
                            const QuilFrameContext* frame) {
  // A failed answer has been refused to the asker already.
  const uint8_t answered = QUILSET_Respond(paths, port, frame);
  if (answered != QUILSET_OK) return answered;
  QVPath path;
  // When one of these conditions fails, the asker still has its answer and the result stays
  // QUILSET_OK.
  if (answering != nullptr && port == kRegisteringPort && concretePath(*paths->target, path) &&
      theQVTree.exists(path)) {
    answering->addNotify(path);
  }
  return QUILSET_OK;
}

void QVIoQuil::addNotify(const QVPath& path) {
  // A variable may be asked for many times; the exists test keeps it at one observer, hence one
  // push per change.
  if (!answerGets_ || notificationTree_.exists(path)) return;
  QVBase* node = nullptr;
  if (theQVTree.isDir(path)) {
    node = new QVBranch(path.str(), 1);
  } else {
    node = new QVQuilNotify(path);
  }
  cqv << "QVIoQuil::addNotify(" << path << ")" << std::endl;
  notificationTree_.add(path, node, false);
  PATH levels;
  path.getPath(levels);
  notifiedRoots_.insert(levels.levels[0]);
}

void QVIoQuil::OnTransactionEnd(uint32_t packedPeer, uint32_t) {
  // The peer is packed with the controller lowest: 0x6C0201 is 1:2:108 and is posted as d1 = 108 |
  // 2 << 8 = 620, d2 = 1. QuilTxQueue::topHndlr unpacks the same layout, so both must change
  // together.
  const int controller = packedPeer & 0xFF;
  const int zone = (packedPeer >> 8) & 0xFF;
  const int keypad = (packedPeer >> 16) & 0xFF;
  theStateMachineMgr().get(QuilTxQueue::kName)->post(
      Msg(QuilTxQueue::kSessionCleared, keypad | zone << 8, controller));
}

// ---- QVQuilNotify --------------------------------------------------------------

QVIoQuil::QVQuilNotify::QVQuilNotify(const QVPath& path)
    : QVBase("QVBase"), path_(path), observer_(path) {
  theQVTree.subscribe(path_, observer_, true);
}

// A bus I/O that goes away (in tests) leaves no observer behind.
QVIoQuil::QVQuilNotify::~QVQuilNotify() {
  // The variable may have left theQVTree before this node does, and unsubscribing goes by path.
  if (theQVTree.exists(path_)) theQVTree.unsubscribe(path_, observer_);
}

QVType QVIoQuil::QVQuilNotify::type() const { return QVTypeInteger; }

QVIoQuil::QVQuilNotify::QVOQV::QVOQV(const QVPath& path) : QVObserver("default"), path_(path) {}

void QVIoQuil::QVQuilNotify::QVOQV::notify(QVBase&) {
  PATH path;
  path_.getPath(path);
  // The listener gets the change under the variable's own path, so target and source are the same
  // record.
  const QuilPathPair pair = {&path, &path};
  QUILSET_SendEx(&pair, nullptr, 0, &kChangeListener, kEveryPort, 0);
}
