// One text command client: cuts the bytes it sends into lines, serves each
// line's command against the variable tree, the state machines and the
// debug streams, and writes the replies to the client's socket.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QVPath.h"
#include "QVSocketObservers.h"
#include "Socket.h"

class SocketStream;

class QVSocket : public IDataSink {
 public:
  // The longest line served; a longer one is refused and dropped.
  static const std::size_t kMaxLineLength = 4096;
  // A loop pass serves at most this many lines of one client, and no more
  // once its replies in the pass reach kReplyBytesPerPass: a client that
  // pipelines commands (tree dumps, say) gets its share of each pass and the
  // rest of its lines at the next ones, and the other clients and the bus are
  // served in between.
  static const std::size_t kLinesPerPass = 32;
  static const std::size_t kReplyBytesPerPass = 64 * 1024;

  // Becomes the socket's data sink, owned by the socket, and registers the
  // socket as a debug-stream output under its name.
  explicit QVSocket(CSocket* socket);
  // Ends every subscription and the pending read, and unregisters the
  // socket output.
  ~QVSocket() override;

  // Serves the lines left from an earlier pass, or else reads once and
  // serves the complete lines, a pass's share of them at most; 0 when the
  // client closed.
  int HandleInput(CSocketManager& manager) override;
  // Complete lines wait to be served at the next pass.
  bool HasPendingInput() const override;

  // "E <message>: <context>"
  void ReplyError(const std::string& message, const std::string& context);

 private:
  QVSocket(const QVSocket&) = delete;
  QVSocket& operator=(const QVSocket&) = delete;

  typedef std::vector<std::string> Parameters;
  typedef void (QVSocket::*Command)(const std::string& line, const Parameters& parameters);

  // HandleInput's work while the replies are held: false when the client
  // closed.
  bool readAndServe();
  // Appends what was read; a line being dropped loses its bytes up to its end.
  void takeInput(const char* bytes, std::size_t count);
  // Serves complete lines until the buffer holds none, a line stops the
  // loop (an empty or malformed one: the rest waits for new input) or the
  // pass's share is used.
  void serveLines();
  // False when the loop must stop after this line.
  bool serveLine(std::string line);
  Command commandFor(char letter) const;
  void postKeepAlive();
  void reply(const std::string& text);
  // The path of parameter 1, or an error reply with message and false.
  bool pathParameter(const Parameters& parameters, const std::string& invalidMessage,
                     QVPath& path);
  bool argumentCountIn(const std::string& line, const Parameters& parameters, std::size_t low,
                       std::size_t high);
  // The value written by 'W', 'A' or 'F'.
  std::string valueText(const std::string& line, const Parameters& parameters) const;
  typedef std::vector<std::shared_ptr<QVSocketQVObserver>> Subscriptions;
  Subscriptions::iterator findSubscription(const QVPath& path);

  void logMarker(const std::string& line, const Parameters& parameters);
  void comment(const std::string& line, const Parameters& parameters);
  void statistics(const std::string& line, const Parameters& parameters);
  void redirect(const std::string& line, const Parameters& parameters);
  void write(const std::string& line, const Parameters& parameters);
  void listSubscriptions(const std::string& line, const Parameters& parameters);
  void injectEvent(const std::string& line, const Parameters& parameters);
  void localValue(const std::string& line, const Parameters& parameters);
  void help(const std::string& line, const Parameters& parameters);
  void proxies(const std::string& line, const Parameters& parameters);
  void query(const std::string& line, const Parameters& parameters);
  void readOnce(const std::string& line, const Parameters& parameters);
  void subscribe(const std::string& line, const Parameters& parameters);
  void treeDump(const std::string& line, const Parameters& parameters);
  void unsubscribe(const std::string& line, const Parameters& parameters);
  void quit(const std::string& line, const Parameters& parameters);

  // The output spec of a redirection may name the console outputs, the null
  // output or this client's own socket; false for anything else.
  bool outputAllowed(const std::string& output) const;

  CSocket* socket_;
  std::string lineBuffer_;
  // Set while the bytes of an over-long line are dropped up to its end.
  bool droppingLine_;
  // Set when an empty or malformed line stopped the serving: the lines
  // behind it wait for the client's next input.
  bool heldUntilInput_;
  // What this pass has replied so far.
  std::size_t replyBytesThisPass_;
  QVSocketReadCmdObserver readObserver_;
  // In the order they were made.
  Subscriptions subscriptions_;
  SocketStream* socketStream_;
};

// The blank-separated parameters of a line.
std::vector<std::string> ParseLineParameters(const std::string& line);
// Where parameter n (0: the command letter) begins in line; the line must
// have it.
int ParseLineFindParameterOffset(const std::string& line, int n);
