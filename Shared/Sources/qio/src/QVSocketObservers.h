// What tells a text client about variables: one observer per subscription,
// writing a line on every notification, and one per connection for the
// one-shot read, which answers once and lets go. Both write to the client's
// socket, which they do not own, and never outlive their QVSocket.
#pragma once

#include <ostream>
#include <string>

#include "QVObserver.h"
#include "QVPath.h"
#include "Socket.h"

class QVSocketQVObserver : public QVObserver {
 public:
  // The caller subscribes it; typeFlag is 1 when the client asked for
  // "string" and changes nothing in the lines.
  QVSocketQVObserver(const QVPath& path, int typeFlag, CSocket* socket);
  // Does not unsubscribe: its owner does that first.
  ~QVSocketQVObserver() override;

  // "N <path> \"<value>\"", or "E <path> request timeout" when the variable
  // reports an error; nothing when its value cannot be read.
  void notify(QVBase& variable) override;
  // "X <path>"; the subscription stays listed.
  void notifyRemove() override;

  const QVPath& path() const { return path_; }
  int typeFlag() const { return typeFlag_; }

 private:
  QVPath path_;
  int typeFlag_;
  CSocket* socket_;
};

// The path in dotted text and a line end.
std::ostream& operator<<(std::ostream& os, const QVSocketQVObserver& observer);

class QVSocketReadCmdObserver : public QVObserver {
 public:
  explicit QVSocketReadCmdObserver(CSocket* socket);
  // Unsubscribes a pending read.
  ~QVSocketReadCmdObserver() override;

  // Starts a one-shot read of path, dropping a pending one unanswered.
  void readOnce(const QVPath& path);
  // Answers the pending read ("S <value>", "E request timeout",
  // "E unknown qv type", or "E value not available" when the value cannot
  // be read) and ends it.
  void notify(QVBase& variable) override;

 private:
  bool pending() const { return path_.depth() != 0; }

  QVPath path_;
  CSocket* socket_;
};

// Reads a variable's value as a reply shows it: an integer in signed
// decimal, a string or blob as stored.
enum class QVValueRead { kRead, kReadFailed, kUnknownType };
QVValueRead readQVValueText(QVBase& variable, std::string& text);
// The answer to a read: "S <value>", or "E unknown qv type" for a variable
// of another type. False when the value cannot be read.
bool readQVAnswer(QVBase& variable, std::string& answer);
