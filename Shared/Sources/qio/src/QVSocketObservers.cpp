#include "QVSocketObservers.h"

#include "QVBase.h"
#include "QVTree.h"
#include "dbstrm.h"

namespace {
const char* const kObserverName = "default";
const char* const kUnknownType = "E unknown qv type";
const char* const kValueNotAvailable = "E value not available";

// The error state the tree hands over when a request for the value timed out.
bool timedOut(QVBase& variable) { return variable.err() != QV_OK; }

// A variable that says its value is at hand may still fail to read it (a bus
// object that refuses the read, say). That is the variable's affair, not the
// client's: the client is answered as for a value not at hand.
void logNoValue(const char* where, const QVPath& path) {
  cqvsocket << where << ": no value to read at " << path << std::endl;
}
}  // namespace

QVValueRead readQVValueText(QVBase& variable, std::string& text) {
  switch (variable.type()) {
    case QVTypeInteger: {
      int value = 0;
      if (variable.get(value) != QV_OK) return QVValueRead::kReadFailed;
      text = std::to_string(value);
      return QVValueRead::kRead;
    }
    case QVTypeString:
    case QVTypeBlob:
      return variable.get(text) == QV_OK ? QVValueRead::kRead : QVValueRead::kReadFailed;
    default:
      return QVValueRead::kUnknownType;
  }
}

bool readQVAnswer(QVBase& variable, std::string& answer) {
  std::string value;
  switch (readQVValueText(variable, value)) {
    case QVValueRead::kRead:
      answer = "S " + value;
      return true;
    case QVValueRead::kUnknownType:
      answer = kUnknownType;
      return true;
    default:
      return false;
  }
}

QVSocketQVObserver::QVSocketQVObserver(const QVPath& path, int typeFlag, CSocket* socket)
    : QVObserver(kObserverName), path_(path), typeFlag_(typeFlag), socket_(socket) {}

QVSocketQVObserver::~QVSocketQVObserver() {}

void QVSocketQVObserver::notify(QVBase& variable) {
  cqvsocket << "QVSocketRBObserver: notify: name=" << variable.name() << std::endl;
  std::string line;
  if (timedOut(variable)) {
    cqvsocket << "QVSocketRBObserver: notify: request timed out.  name=" << variable.name()
              << std::endl;
    line = "E " + path_.str() + " request timeout";
  } else {
    std::string value;
    switch (readQVValueText(variable, value)) {
      case QVValueRead::kRead:
        break;
      case QVValueRead::kUnknownType:
        value = kUnknownType;
        break;
      case QVValueRead::kReadFailed:
        // Like a value that has not arrived yet: the client hears of the
        // variable once it can be read.
        logNoValue("QVSocketRBObserver: notify", path_);
        return;
    }
    line = "N " + path_.str() + " \"" + value + "\"";
  }
  line += '\n';
  cqvsocket << "  writing [" << line << "] to socket" << std::endl;
  socket_->Write(line);
}

void QVSocketQVObserver::notifyRemove() { socket_->Write("X " + path_.str() + "\n"); }

std::ostream& operator<<(std::ostream& os, const QVSocketQVObserver& observer) {
  return os << observer.path() << std::endl;
}

QVSocketReadCmdObserver::QVSocketReadCmdObserver(CSocket* socket)
    : QVObserver(kObserverName), socket_(socket) {}

QVSocketReadCmdObserver::~QVSocketReadCmdObserver() {
  cqvsocket << "QVSocketReadCmdObserver::~QVSocketReadCmdObserver" << std::endl;
  if (pending()) theQVTree.unsubscribe(path_, *this);
}

void QVSocketReadCmdObserver::readOnce(const QVPath& path) {
  if (pending()) {
    cqvsocket << "QVSocketReadCmdObserver: warning, unsubscribing from something that has not "
                 "been notify()'d yet!"
              << std::endl;
    theQVTree.unsubscribe(path_, *this);
  }
  path_ = path;
  theQVTree.subscribe(path_, *this, false);
}

void QVSocketReadCmdObserver::notify(QVBase& variable) {
  cqvsocket << "QVSocketReadCmdObserver::notify" << std::endl;
  std::string answer;
  if (timedOut(variable)) {
    answer = "E request timeout";
    cqvsocket << answer << std::endl;
  } else if (!readQVAnswer(variable, answer)) {
    // The client waits for an answer, so it gets one.
    logNoValue("QVSocketReadCmdObserver::notify", path_);
    answer = kValueNotAvailable;
  }
  cqvsocket << "  writing [" << answer << "] to socket" << std::endl;
  socket_->Write(answer + "\n");
  // The tree walks a copy of its observer list, so letting go here is safe.
  if (pending()) theQVTree.unsubscribe(path_, *this);
  path_ = theEmptyQVPath;
}
