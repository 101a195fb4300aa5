// The bus I/O of remote variables on the Quil engine: their requests become
// engine SET, GET and EVENT messages, held back in the transmit queue while
// the engine is busy with the device when so configured. It can also answer
// the GET requests of other devices; every variable read that way (on port
// 0) is from then on pushed to 0:0:108 at each change.
#pragma once

#include <set>

#include "IQVIo.h"
#include "QVBase.h"
#include "QVObserver.h"
#include "QVPath.h"
#include "QVTree.h"
#include "QuilAddress.h"
#include "QuilObject.h"

class QuilTxQueue;

class QVIoQuil : public IQVIo {
 public:
  QVIoQuil();
  ~QVIoQuil() override;

  // queued: creates and starts the transmit queue and has the engine report
  // every transaction release to it. answerGets: becomes the engine's
  // responder for GET requests answered by SET.
  void Configure(bool queued, bool answerGets) override;
  int Set(const QVPathPair& paths, unsigned char port, const unsigned char address[3],
          unsigned char option, const unsigned char* data, unsigned short length) override;
  int EventFromOwnAddress(const QVPathPair* paths, unsigned char port,
                          const unsigned char address[3], unsigned char noAck,
                          const QuilEvent& event) override;
  int Event(const QVPathPair* paths, unsigned char port, const unsigned char address[3],
            const unsigned char source[3], unsigned char noAck, const QuilEvent& event) override;
  int Get(const QVPathPair& paths, unsigned char port, const unsigned char address[3]) override;
  // Queued: 1 at once. Otherwise waits (serving the bus) until no
  // transaction carries the path: 1, or 0 when the engine gave up.
  int WaitIdle(const PATH& local) override;

  // The GET responder: answers with a SET of the asked variable; a request
  // on port 0 for a variable of theQVTree registers it for change pushes.
  // QUILSET_OK, or the responder's result when the answer was not sent.
  static uint8_t AnswerGet(const QuilPathPair* paths, uint8_t port, const QuilFrameContext* frame);
  // Registers the path for change pushes, once (answer gets only). A
  // directory gets a branch, which pushes nothing.
  void addNotify(const QVPath& path);
  // The engine's release hook: SESSION_CLEARED to the transmit queue.
  static void OnTransactionEnd(uint32_t packedPeer, uint32_t unused);

  // Pushes each change of one variable of theQVTree to 0:0:108 on every
  // port; the engine reads the value from the variable itself.
  class QVQuilNotify : public QVBase {
   public:
    explicit QVQuilNotify(const QVPath& path);
    ~QVQuilNotify() override;
    QVType type() const override;

    class QVOQV : public QVObserver {
     public:
      explicit QVOQV(const QVPath& path);
      void notify(QVBase& variable) override;

     private:
      QVPath path_;
    };

   private:
    QVPath path_;
    QVOQV observer_;
  };

  bool queued() const { return queued_; }
  QVTree& notificationTree() { return notificationTree_; }

 private:
  bool busy(const QuilAddress& address) const;

  bool queued_;
  bool answerGets_;
  PATH defaultPath_;
  QuilTxQueue* queue_;
  QVSparseTree notificationTree_;
  // The first level of every registered path: the tree frees no node by
  // itself, so the destructor removes these subtrees.
  std::set<unsigned char> notifiedRoots_;
};

// Creates the program's one bus I/O (not configured); a second call stops
// the program.
IQVIo* QVIo_create();
// The library's process-wide state back to start-up, for a process that runs
// the program's parts more than once (a test binary): the bus I/O that
// QVIo_create made ends and is uninstalled, and every queued record goes.
void QVIo_reset();
