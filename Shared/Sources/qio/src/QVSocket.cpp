/*
 * Serves a line-based text protocol through which a client reads, writes and watches the variables
 * of theQVTree, injects events, redirects debug streams or ends the program. Input goes from
 * HandleInput through readAndServe and takeInput into lineBuffer_; serveLines cuts lines from it,
 * and serveLine splits a line and runs the member that commandFor picks for its letter. Commands
 * answer through reply or ReplyError, while readObserver_ and the subscriptions are handed the
 * socket themselves. The work of one pass is limited: leftover lines stay in the buffer, and
 * heldUntilInput_ and droppingLine_ carry the reading state into the next pass.
 */
#include "QVSocket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "FatalReport.h"
#include "Msg.h"
#include "QIOHooks.h"
#include "QVTree.h"
#include "QuilDebugMessage.h"
#include "SocketManager.h"
#include "StateMachine.h"
#include "StateMachineMgr.h"
#include "dbstrm.h"
#include "strmsocket.h"

namespace {
const int kReadSize = 999;
// Room for the longest line and its end.
const std::size_t kLineBufferLimit = QVSocket::kMaxLineLength + 1;
// How much of an over-long line its refusal shows.
const std::size_t kRefusedLineShown = 64;
// Either character ends a line and a run of them counts as one end, so "\r\n" does not produce an
// extra empty line.
const char* const kLineEnds = "\r\n";
// Only the space separates parameters; a tab is part of the word it stands in.
const char kBlank = ' ';

// Every input from a client tells the machine that watches for activity.
const int kSystemKeepAliveEvent = 465;
// The three parts form the registry name "0:0:127" under which postKeepAlive looks the machine up.
const int kKeepAliveController = 0;
const int kKeepAliveZone = 0;
const int kKeepAliveKeypad = 127;

const char* const kMalformed = "malformed command";
const char* const kInvalidParameter = "received invalid parameter in command";
const char* const kNoQvAtThatPath = "No qv found at that path";
const char* const kNoQvAtSpecifiedPath = "No qv found at specified path";
const char* const kWriteFailed = "write failed";
const char* const kOk = "S\n";

const char* const kHelpLines[] = {
    "--------------------------------------------------------------------------",
    nullptr,  // the connection's name
    "Commands:",
    "  H",
    "      List all support QIO commands",
    "  S <QV Path> {type}",
    "      Subscribe to Quil Variable, type can be string or int, defaults to int",
    "  U <QV Path>",
    "      Unsubscribe from Quil Variable",
    "  R <QV Path>",
    "      Read value from an Quil Variable",
    "  W <QV Path> <value>",
    "      Write value to Quil Variable. If QV is a string, enclose value in double quotes",
    "  F <QV Path> <value>",
    "      Force write. Same as W, except if the value doesn't change, forces a write anyway.",
    "  A <QV Path> <offset>",
    "      Adjust an Quil Variable. Only works on int variables",
    "  E <event #> {DeviceID (i.e., '0:0:0')} {data1} {data2}",
    "      Send Event to UI Proxy",
    "  Q <QV Path>",
    "      Query for the availability of an QV node",
    "  D",
    "      Dump list of subscribed Quil Variables",
    "  T {QV Path} {depth} ",
    "      Tree Dump : Dumps Quil Variable Tree. If a path is specifed, dumps just that sub-tree",
    "        If a depth is specified, only displays QVs nested depth levels or less",
    "        To specify a depth without a path, use peroid for the QV path",
    "  G <QV Path>",
    "      Get the local value from an Quil Variable",
    "  P",
    "      List all registered device Proxies",
    "  > <streamname>=<output>  (@ in output will get replaced with this QVSocket name, like "
    "cerror=f@)",
    "      Redirect debug stream",
    "  > *=<output>",
    "      Redirect all debug streams to output",
    "  ! <message>",
    "      Prints message to cerr, so will show up in captured log output",
    "  + <device ID> <product ID> <product type>",
    "      Create a device proxy, where",
    "        'device ID' is in the format 'controllerID:PortID:keypadID' (i.e. '0:0:0')",
    "        'product ID' is an integer (as defined in koxProductID)",
    "        'product type' is an integer (as defined in koxProductType)",
    "  ~ <device ID>",
    "      Remove a Proxy, where",
    "        'device ID' is in the format 'controllerID:PortID:keypadID' (i.e. '0:0:0')",
    "  # <anything you like>",
    "      Comment, entire line is ignored",
};

// A decimal integer at the start of text, as scanf's "%d" reads it: blanks
// and a sign may come first, anything may follow. Values beyond int are
// clamped. False, with value unchanged, when no digit comes.
bool scanDecimal(const char* text, int& value, const char** rest = nullptr) {
  // The start of the text comes back as end when no digit was found, which is the only failure;
  // trailing text is left for the caller through rest.
  char* end = nullptr;
  errno = 0;
  long long number = std::strtoll(text, &end, 10);
  if (end == text) return false;
  // strtoll stops at the limits of long long by itself, so a number of any length ends within int:
  // "3000000000" gives 2147483647.
  value = static_cast<int>(std::min<long long>(std::max<long long>(number, INT_MIN), INT_MAX));
  if (rest != nullptr) *rest = end;
  return true;
}

bool scanDecimal(const std::string& text, int& value) { return scanDecimal(text.c_str(), value); }

// "%d:%d:%d": each part cut to a byte. False unless all three are read.
bool scanDeviceAddress(const std::string& text, QuilAddress& address) {
  int parts[3] = {0, 0, 0};
  const char* next = text.c_str();
  for (int i = 0; i < 3; ++i) {
    // At the end of the text next points at the terminating zero, which is not a colon, so "0:0"
    // fails here and nothing behind the terminator is read. Text after the third number is
    // ignored.
    if (i > 0 && *next++ != ':') return false;
    if (!scanDecimal(next, parts[i], &next)) return false;
  }
  address.controller = static_cast<uint8_t>(parts[0]);
  address.zone = static_cast<uint8_t>(parts[1]);
  address.keypad = static_cast<uint8_t>(parts[2]);
  return true;
}

// A client's path text: as the tree reads it, except that a number beyond a
// level's byte is refused instead of wrapping round to another path (300
// would name 44). -1 stays the row wildcard's other spelling.
bool readClientPath(const std::string& text, QVPath& path) {
  path = QVPath(text);
  if (!path.isValid()) return false;
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = std::min(text.find('.', begin), text.size());
    const std::string token = text.substr(begin, end - begin);
    char* rest = nullptr;
    // Base 0 also takes hexadecimal and octal spellings, so "0x10" is checked as 16. In "1.300"
    // the second token gives 300 and the path is refused; a token with no number at its start is
    // left to the verdict of isValid above.
    long long level = std::strtoll(token.c_str(), &rest, 0);
    if (rest != token.c_str() && (level < -1 || level > 255)) return false;
    if (end == text.size()) return true;
    begin = end + 1;
  }
}

void logCommand(char letter, const std::string& line) {
  DEBUG_TO(cqvsocket) << "received " << letter << " command:  <" << line << ">" << std::endl;
}

std::vector<std::string> splitParameters(const std::string& line) {
  std::vector<std::string> parameters;
  std::size_t position = line.find_first_not_of(kBlank);
  while (position != std::string::npos) {
    std::size_t end = line.find(kBlank, position);
    if (end == std::string::npos) end = line.size();
    parameters.push_back(line.substr(position, end - position));
    position = line.find_first_not_of(kBlank, end);
  }
  return parameters;
}

void logParameters(const std::vector<std::string>& parameters) {
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    cqvsocket << "  parameter " << i << ": <" << parameters[i] << ">" << std::endl;
  }
}

// These are the letters commandFor sends to write(). A further letter that carries a value has to
// be added in both places, or shownLine would return its line with the value unmasked.
bool isWriteLetter(const std::string& letter) {
  return letter == "W" || letter == "F" || letter == "A";
}

// The line as a trace or an error reply may show it. Any client can point
// the debug streams at itself, so a write's value is shown as a read of the
// variable would show it once stored: a secret as its mask.
std::string shownLine(const std::string& line, const std::vector<std::string>& parameters) {
  QVPath path;
  // A line without a value, with another letter or with an unreadable path comes back unchanged.
  // The order matters: parameters[1] may be read only once the count is known to be above 2.
  if (parameters.size() <= 2 || !isWriteLetter(parameters[0]) ||
      !readClientPath(parameters[1], path)) {
    return line;
  }
  // The value runs from the third parameter to the end of the line, the same stretch valueText
  // hands to the tree. In "W 1.2 abc" it starts at offset 6, so the letter and path stay readable
  // and only "abc" can be replaced.
  const std::size_t valueStart = static_cast<std::size_t>(ParseLineFindParameterOffset(line, 2));
  const std::string value = line.substr(valueStart);
  const std::string shown = theQVTree.shownValue(path, value);
  return shown == value ? line : line.substr(0, valueStart) + shown;
}

// For a line that has not been split yet, such as the shortened text of an over-long one.
std::string shownLine(const std::string& line) { return shownLine(line, splitParameters(line)); }
}  // namespace

// Traces the parameters exactly as they stand in the line. serveLine splits for itself instead, so
// that its trace can show the masked form.
std::vector<std::string> ParseLineParameters(const std::string& line) {
  std::vector<std::string> parameters = splitParameters(line);
  logParameters(parameters);
  return parameters;
}

// Counts from 0 and returns an offset into the untouched line, so the blanks inside a value
// survive: for "W 1.2 a  b" and n = 2 it gives 6, where "a  b" begins. The line must have more
// than n parameters; with fewer the search runs out and the assertion is raised.
int ParseLineFindParameterOffset(const std::string& line, int n) {
  std::size_t position = 0;
  for (int parameterIndex = 0; parameterIndex <= n; ++parameterIndex) {
    position = line.find_first_not_of(kBlank, position);
    if (position == std::string::npos) AssertFailed("parameterIndex == -1", __FILE__, __LINE__);
    if (parameterIndex == n) break;
    position = line.find(kBlank, position);
    if (position == std::string::npos) position = line.size();
  }
  return static_cast<int>(position);
}

QVSocket::QVSocket(CSocket* socket)
    : socket_(socket),
      droppingLine_(false),
      heldUntilInput_(false),
      replyBytesThisPass_(0),
      readObserver_(socket),
      socketStream_(nullptr) {
  socket_->SetDataSink(this, true);
  // Only a named connection gets a stream of its own, registered under that name so that redirects
  // can be directed at it. The destructor unregisters by the same name, and a null socketStream_
  // tells it there is nothing to undo.
  if (!socket_->GetName().empty()) {
    socketStream_ = new SocketStream(socket_);
    ASSERT_VALID_PTR(socketStream_);
    RegisterDebugStream(socket_->GetName(), socketStream_->socketStream_);
  }
}

// The socket is closing when its sink goes: its output is taken away first,
// so no stream directed at it writes there any more, this log line included.
QVSocket::~QVSocket() {
  if (socketStream_ != nullptr) {
    UnregisterDebugStream(socket_->GetName());
    delete socketStream_;
  }
  cqvsocket << "QVSocket::~QVSocket()" << std::endl;
  // The tree was handed these observers, so it has to let go of them before subscriptions_
  // releases them.
  for (const auto& subscription : subscriptions_) {
    theQVTree.unsubscribe(subscription->path(), *subscription);
  }
}

int QVSocket::HandleInput(CSocketManager&) {
  // The replies of the pass (and what debug streams pointed at the client
  // write meanwhile) leave in one write when it ends, not in one write each.
  socket_->HoldOutput();
  // The result is kept until the output has been released, so replies already held are still let
  // go when the client has closed. The status is read only after that and so also reflects what
  // happened during the release.
  const bool clientOpen = readAndServe();
  socket_->ReleaseOutput();
  if (!clientOpen || socket_->GetStatus() != CSocket::kStatusOk) {
    cqvsocket << "removing client on " << *socket_ << std::endl;
    return 0;
  }
  return 1;
}

// Returns false only when a read finds the connection closed. A pass either serves lines left over
// or begins with a read, and in both cases goes on to serveLines.
bool QVSocket::readAndServe() {
  // Lines left from an earlier pass are served before anything more is
  // read; what the client sent meanwhile waits in the socket, which stays
  // readable. Without such lines the manager calls only when there is
  // something to read.
  if (!HasPendingInput()) {
    // Being called without pending lines means new input has come, which is what lines held behind
    // an empty or malformed one were waiting for; they can be served again from here on.
    heldUntilInput_ = false;
    // While the buffer is full it holds a complete line, which is served
    // below; the rest of the input waits in the socket meanwhile.
    std::size_t room = kLineBufferLimit - lineBuffer_.size();
    if (room > 0) {
      char buffer[kReadSize];
      // One read per pass, of at most kReadSize bytes and no more than the room left, keeps
      // lineBuffer_ within kLineBufferLimit however fast the client sends.
      int count = socket_->Read(buffer, static_cast<int>(std::min<std::size_t>(room, kReadSize)));
      if (count == 0) return false;
      takeInput(buffer, static_cast<std::size_t>(count));
    }
    // Passes that only work off leftover lines do not get here, so they do not count as client
    // activity.
    postKeepAlive();
  }
  serveLines();
  return true;
}

void QVSocket::takeInput(const char* bytes, std::size_t count) {
  const char* end = bytes + count;
  // The rest of a refused over-long line is thrown away up to its line end. The end itself is kept
  // and then stripped with the others below: while dropping, "xyz\nR 1\n" leaves "R 1\n" in the
  // buffer.
  if (droppingLine_) {
    const char* lineEnd = std::find_first_of(bytes, end, kLineEnds, kLineEnds + 2);
    if (lineEnd == end) return;
    droppingLine_ = false;
    bytes = lineEnd;
  }
  // After the strip that follows, the buffer does not begin with a line end. If it holds nothing
  // else, the search gives npos, min turns that into the size and the buffer becomes empty.
  lineBuffer_.append(bytes, static_cast<std::size_t>(end - bytes));
  // The line ends that follow a line's end are skipped, however the bytes
  // were cut into packets.
  lineBuffer_.erase(0, std::min(lineBuffer_.find_first_not_of(kLineEnds), lineBuffer_.size()));
}

void QVSocket::postKeepAlive() {
  // An unknown name yields the error machine, not null, and its status is -1; the status test is
  // what keeps the event from being posted to it. Posting only queues the message, which is
  // dispatched when the registry processes its events.
  StateMachine* machine =
      theStateMachineMgr().get(kKeepAliveController, kKeepAliveZone, kKeepAliveKeypad);
  if (machine->status() == 0) machine->post(Msg(kSystemKeepAliveEvent, 0, 0));
}

// True when a complete line can be served without reading. A line whose end has not arrived does
// not count, since only more input can complete it.
bool QVSocket::HasPendingInput() const {
  return !heldUntilInput_ && lineBuffer_.find_first_of(kLineEnds) != std::string::npos;
}

void QVSocket::serveLines() {
  // The count covers one pass and grows in reply(). Both limits are tested before a line is taken,
  // so the last reply may go over the byte limit; the lines left then make HasPendingInput true
  // and are served in the next pass.
  replyBytesThisPass_ = 0;
  for (std::size_t served = 0; socket_->GetStatus() == CSocket::kStatusOk; ++served) {
    if (served == kLinesPerPass || replyBytesThisPass_ >= kReplyBytesPerPass) return;
    std::size_t end = lineBuffer_.find_first_of(kLineEnds);
    if (end == std::string::npos) {
      // Without a line end the buffer can hold one character more than the longest line, and
      // reaching that proves the line too long. A line of exactly kMaxLineLength still passes,
      // because its end fits into the extra place.
      if (lineBuffer_.size() > kMaxLineLength) {
        ReplyError(kMalformed, shownLine(lineBuffer_.substr(0, kRefusedLineShown)) + "...");
        // Swapping with an empty string gives the memory back as well, which erasing would not
        // have to do. droppingLine_ then keeps the remainder of the line from being read as a new
        // command.
        std::string().swap(lineBuffer_);
        droppingLine_ = true;
      } else {
        DEBUG_TO(cqvsocket) << "ServeRequest exiting" << std::endl;
      }
      return;
    }
    // The line is copied and taken out of the buffer, with its line ends, before it is served.
    // Whatever the command does and however the pass ends, the buffer already stands at the next
    // line.
    std::string line = lineBuffer_.substr(0, end);
    lineBuffer_.erase(0, std::min(lineBuffer_.find_first_not_of(kLineEnds, end),
                                  lineBuffer_.size()));
    if (!serveLine(line)) {
      heldUntilInput_ = true;
      return;
    }
  }
}

// Returns false when the lines behind this one must wait for new input, which is the case for an
// empty and for a malformed line. The line is taken by value because it is trimmed here.
bool QVSocket::serveLine(std::string line) {
  // For a line of blanks only the search gives npos, and npos + 1 wraps to 0, so the whole line is
  // erased. This is how an empty line arises, since runs of line ends have already been skipped.
  line.erase(std::min(line.find_last_not_of(kBlank) + 1, line.size()));
  // What follows an empty line waits for the client's next input.
  if (line.empty()) return false;
  const Parameters parameters = splitParameters(line);
  if (DebugStreamOn(cqvsocket)) {
    const std::string shown = shownLine(line, parameters);
    cqvsocket << "received line " << shown << std::endl;
    // When the value was masked, the parameters are split again from the masked text; the
    // originals would put the value into the trace.
    logParameters(shown == line ? parameters : splitParameters(shown));
  }
  // A command is exactly one character. "READ 1.2" is refused here and holds back the lines behind
  // it, while a single unknown letter is also refused but lets them go on.
  if (parameters.empty() || parameters[0].size() != 1) {
    ReplyError(kMalformed, line);
    return false;
  }
  Command command = commandFor(parameters[0][0]);
  if (command == nullptr) {
    ReplyError("Received invalid command", line);
  } else {
    (this->*command)(line, parameters);
  }
  return true;
}

// Letters are matched by case, and null stands for an unknown one. A, F and W share one member,
// which looks at the letter again to tell them apart.
QVSocket::Command QVSocket::commandFor(char letter) const {
  switch (letter) {
    case '!': return &QVSocket::logMarker;
    case '#': return &QVSocket::comment;
    case '%': return &QVSocket::statistics;
    case '>': return &QVSocket::redirect;
    case 'A':
    case 'F':
    case 'W': return &QVSocket::write;
    case 'D': return &QVSocket::listSubscriptions;
    case 'E': return &QVSocket::injectEvent;
    case 'G': return &QVSocket::localValue;
    case 'H': return &QVSocket::help;
    case 'P': return &QVSocket::proxies;
    case 'Q': return &QVSocket::query;
    case 'R': return &QVSocket::readOnce;
    case 'S': return &QVSocket::subscribe;
    case 'T': return &QVSocket::treeDump;
    case 'U': return &QVSocket::unsubscribe;
    case 'X': return &QVSocket::quit;
    default: return nullptr;
  }
}

// Sends one line such as "E No such path: U 1.2". The context goes both to the client and to the
// debug stream, so the caller must pass a write command in its masked form.
void QVSocket::ReplyError(const std::string& message, const std::string& context) {
  reply("E " + message + ": " + context + "\n");
  cqvsocket << message << " <" << context << ">" << std::endl;
}

// Commands send their text through here and not directly to the socket, because the byte count is
// what lets serveLines end a pass after large replies.
void QVSocket::reply(const std::string& text) {
  replyBytesThisPass_ += text.size();
  socket_->Write(text);
}

// The count includes the command letter, so "G 1.2" has 2. On false the error has already been
// sent and the caller only has to return.
bool QVSocket::argumentCountIn(const std::string& line, const Parameters& parameters,
                               std::size_t low, std::size_t high) {
  if (parameters.size() >= low && parameters.size() <= high) return true;
  ReplyError("incorrect number of arguments", line);
  return false;
}

// Needs parameters[1], so the count must have been checked before. On failure it replies itself
// and path may already have been overwritten.
bool QVSocket::pathParameter(const Parameters& parameters, const std::string& invalidMessage,
                             QVPath& path) {
  if (readClientPath(parameters[1], path)) return true;
  ReplyError(invalidMessage, parameters[1]);
  return false;
}

// Takes the rest of the line and not the third parameter alone, so blanks within a text are kept,
// as are double quotes. A missing value gives an empty text, which is a value for a string but
// fails as a number.
std::string QVSocket::valueText(const std::string& line, const Parameters& parameters) const {
  if (parameters.size() <= 2) return std::string();
  return line.substr(static_cast<std::size_t>(ParseLineFindParameterOffset(line, 2)));
}

// At most one entry can match, because subscribe refuses a path that is already listed. Gives
// end() when there is none.
QVSocket::Subscriptions::iterator QVSocket::findSubscription(const QVPath& path) {
  return std::find_if(subscriptions_.begin(), subscriptions_.end(),
                      [&path](const std::shared_ptr<QVSocketQVObserver>& subscription) {
                        return subscription->path() == path;
                      });
}

// The words are joined anew from the parameters, so runs of blanks shrink to one. The client gets
// no reply.
void QVSocket::logMarker(const std::string&, const Parameters& parameters) {
  std::string marker = "------- log marker: ";
  for (std::size_t i = 1; i < parameters.size(); ++i) marker += " " + parameters[i];
  std::cerr << marker << " ----------------------------------" << std::endl;
  SendQuilDebugMessage(marker);
}

void QVSocket::comment(const std::string& line, const Parameters&) { logCommand('#', line); }

void QVSocket::statistics(const std::string& line, const Parameters&) {
  logCommand('%', line);
  reply("System statistics:QVTree entry count: " +
        std::to_string(static_cast<unsigned>(theQVTree.nodeCount())) + "\n");
}

bool QVSocket::outputAllowed(const std::string& output) const {
  if (output.empty()) return true;  // the library refuses it with its own message
  switch (output[0]) {
    case 's':
    case 'e':
    case 'n':
      return true;
    case 'S':
      // The whole rest must equal this connection's own name: on a connection named "c1", "Sc1" is
      // accepted and "Sc2" or "Sc12" is not.
      return output.compare(1, std::string::npos, socket_->GetName()) == 0;
    default:
      // Files among them: a client must not create or truncate files.
      return false;
  }
}

void QVSocket::redirect(const std::string& line, const Parameters& parameters) {
  logCommand('>', line);
  if (!argumentCountIn(line, parameters, 2, 2)) return;
  std::string spec = parameters[1];
  std::size_t at = spec.find('@');
  // On a connection named "c1", "cerror=S@" becomes "cerror=Sc1"; whatever follows the @ is
  // dropped. This is done before the checks, so outputAllowed judges the output that will really
  // be used.
  if (at != std::string::npos) spec = spec.substr(0, at) + socket_->GetName();
  cqvsocket << "  calling stream redirects with <" << spec << ">" << std::endl;
  if (spec[0] == '*') {
    if (spec.size() < 3 || spec[1] != '=' || !outputAllowed(spec.substr(2))) {
      ReplyError(kMalformed, line);
      return;
    }
    RedirectAllDebugStreams(spec.substr(2));
    return;
  }
  // A specification without "=" has no output to judge and is left to the library, whose result 0
  // leads to the "unknown stream" reply. A redirect that succeeds sends the client nothing.
  std::size_t equals = spec.find('=');
  if (equals != std::string::npos && !outputAllowed(spec.substr(equals + 1))) {
    ReplyError(kMalformed, line);
    return;
  }
  if (RedirectDebugStream(spec) == 0) reply("unknown stream " + spec + "\n\n");
}

void QVSocket::write(const std::string& line, const Parameters& parameters) {
  // Every trace and error reply of a write shows the line as a read would;
  // it is made only for a trace that is on or a reply that needs it.
  auto shown = [&line, &parameters] { return shownLine(line, parameters); };
  DEBUG_TO(cqvsocket) << "received W or A command:  <" << shown() << ">" << std::endl;
  // A line without a value shows as it is.
  if (!argumentCountIn(line, parameters, 2, SIZE_MAX)) return;
  const char letter = parameters[0][0];
  QVPath path;
  if (!pathParameter(parameters, "Invalid Path", path)) return;
  const std::string value = valueText(line, parameters);
  if (!theQVTree.exists(path)) {
    ReplyError(kNoQvAtThatPath, shown());
    return;
  }
  // The variable's type decides how the value is read: strings and blobs take the text as it
  // stands, the others need a number at its start.
  const QVType type = theQVTree.getQVlocal(path).type();
  if (type == QVTypeString || type == QVTypeBlob) {
    DEBUG_TO(cqvsocket) << "writing <" << theQVTree.shownValue(path, value) << "> to " << path
                        << std::endl;
    // The set runs only if the check did not refuse the value, and a refusal by either gives the
    // same error reply.
    if (theQVTree.checkSet(path, value) == QV_REJECTED ||
        theQVTree.set(path, value, true) == QV_REJECTED) {
      ReplyError(kWriteFailed, shown());
    } else {
      reply(kOk);
    }
    return;
  }
  int number = 0;
  // Only the start has to be a number, so "12abc" is taken as 12, and values beyond int are
  // clamped.
  if (!scanDecimal(value, number)) {
    ReplyError(kInvalidParameter, shown());
    return;
  }
  if (letter == 'A') {
    DEBUG_TO(cqvsocket) << "adding " << number << " to " << path << std::endl;
    if (theQVTree.adjust(path, number) == QV_REJECTED) {
      ReplyError("adjust failed", shown());
    } else {
      reply(kOk);
    }
    return;
  }
  DEBUG_TO(cqvsocket) << "writing  " << number << " <" << theQVTree.shownValue(path, value)
                      << "> to " << path << std::endl;
  if (theQVTree.checkSet(path, number) == QV_REJECTED) {
    ReplyError(kWriteFailed, shown());
    return;
  }
  int result = theQVTree.set(path, number, true);
  // A set that finds the same value reports QV_UNCHANGED. W leaves it at that, F touches the
  // variable as well, and both are answered with success.
  if (letter == 'F' && result == QV_UNCHANGED) theQVTree.touch(path);
  if (result == QV_REJECTED) {
    ReplyError(kWriteFailed, shown());
  } else {
    reply(kOk);
  }
}

// The list is built in full first, so it leaves through reply() as one piece, closed by an empty
// line, and counts towards the pass limit.
void QVSocket::listSubscriptions(const std::string& line, const Parameters&) {
  logCommand('D', line);
  std::ostringstream text;
  text << "List of subscriptions:\n";
  for (const auto& subscription : subscriptions_) text << "  " << *subscription << "\n";
  text << "\n";
  reply(text.str());
}

void QVSocket::injectEvent(const std::string& line, const Parameters& parameters) {
  logCommand('E', line);
  if (!argumentCountIn(line, parameters, 2, 5)) return;
  int id = 0;
  if (!scanDecimal(parameters[1], id)) {
    ReplyError(kInvalidParameter, line);
    return;
  }
  QuilAddress device = {0, 0, 0};
  if (parameters.size() > 2 && !scanDeviceAddress(parameters[2], device)) {
    ReplyError("E Invalid Proxy Device ID syntax. Type 'h' for correct syntax", line);
    return;
  }
  // data1 reaches the machine as the message's d2, data2 as its d1: the
  // record's first data word is data2.
  int data1 = 0;
  int data2 = 0;
  // Data words are optional, and text that is not a number leaves the 0 in place without an error,
  // unlike the event number above.
  if (parameters.size() > 3) scanDecimal(parameters[3], data1);
  if (parameters.size() > 4) scanDecimal(parameters[4], data2);
  // "E 465 0:0:1 7 9" calls the hook with 465, 9 and 7. Numbers are cut to 16 bits, so event 65537
  // arrives as 1.
  int result = QIO_LocalEvent(device, static_cast<uint16_t>(id), static_cast<uint16_t>(data2),
                              static_cast<uint16_t>(data1));
  // Any result but 0 means that no machine took the event, which includes the case of no installed
  // hook.
  if (result != 0) {
    ReplyError("No such Proxy Device ID", line);
    return;
  }
  cqvsocket << "  wrote S to output" << std::endl;
  reply(kOk);
}

void QVSocket::localValue(const std::string& line, const Parameters& parameters) {
  logCommand('G', line);
  if (!argumentCountIn(line, parameters, 2, 2)) return;
  QVPath path;
  if (!pathParameter(parameters, "Invalid Path ", path)) return;
  // A missing variable shows in err() of the returned object, so that has to be tested before the
  // value is asked for.
  QVBase& variable = theQVTree.getQV(path);
  if (variable.err() != QV_OK) {
    ReplyError(kNoQvAtSpecifiedPath, parameters[1]);
    return;
  }
  std::string text;
  if (!readQVAnswer(variable, text)) {
    // A value not fetched yet, or a command that could not run.
    ReplyError("value not available", parameters[1]);
    return;
  }
  DEBUG_TO(cqvsocket) << "  writing [" << text << "] to socket" << std::endl;
  reply(text + "\n");
}

void QVSocket::help(const std::string& line, const Parameters&) {
  logCommand('H', line);
  std::string text;
  // The null entry marks the place of the one line that depends on the connection and is filled in
  // with its name here.
  for (const char* helpLine : kHelpLines) {
    text += helpLine != nullptr ? helpLine
                                : "QVSocket named <" + socket_->GetName() + "> Interface";
    text += "\n";
  }
  reply(text + "\n");
}

void QVSocket::proxies(const std::string& line, const Parameters&) {
  logCommand('P', line);
  std::ostringstream text;
  text << "P: Dumping Proxy List\n";
  theStateMachineMgr().dump(text);
  text << "\n";
  reply(text.str());
}

void QVSocket::query(const std::string& line, const Parameters& parameters) {
  logCommand('Q', line);
  if (!argumentCountIn(line, parameters, 2, 2)) return;
  QVPath path;
  if (!pathParameter(parameters, "Invalid Path ", path)) return;
  // A missing variable is a regular answer to this question, so it is a bare "E" without the
  // message and context that ReplyError adds.
  reply(theQVTree.exists(path) ? "S\n" : "E\n");
}

void QVSocket::readOnce(const std::string& line, const Parameters& parameters) {
  logCommand('R', line);
  if (!argumentCountIn(line, parameters, 2, 2)) return;
  QVPath path;
  if (!pathParameter(parameters, "Invalid Path ", path)) return;
  if (!theQVTree.exists(path)) {
    ReplyError(kNoQvAtSpecifiedPath, line);
    return;
  }
  // Nothing is sent from here on success: the answer is left to the observer, which was given the
  // socket when this object was built.
  readObserver_.readOnce(path);
}

void QVSocket::subscribe(const std::string& line, const Parameters& parameters) {
  logCommand('S', line);
  if (!argumentCountIn(line, parameters, 2, 3)) return;
  QVPath path;
  if (!pathParameter(parameters, "Invalid Path", path)) return;
  // Only the exact word "string" sets the flag; anything else, "int" included, counts as the
  // default.
  const int typeFlag = parameters.size() > 2 && parameters[2] == "string" ? 1 : 0;
  if (!theQVTree.exists(path)) {
    ReplyError(kNoQvAtThatPath, line);
    return;
  }
  if (findSubscription(path) != subscriptions_.end()) {
    ReplyError("Already subscribed", line);
    return;
  }
  // The observer is stored before the tree learns of it, so it already has an owner. Being held by
  // pointer, it stays where it is when the list grows.
  subscriptions_.push_back(std::make_shared<QVSocketQVObserver>(path, typeFlag, socket_));
  reply(kOk);
  // After the reply, so the first change line follows it.
  theQVTree.subscribe(path, *subscriptions_.back(), false);
}

void QVSocket::treeDump(const std::string& line, const Parameters& parameters) {
  logCommand('T', line);
  if (!argumentCountIn(line, parameters, 1, 3)) return;
  QVPath path;
  // "." stands for the whole tree and leaves path empty, which makes it possible to give a depth
  // without a path.
  if (parameters.size() > 1 && parameters[1] != "." &&
      !pathParameter(parameters, "Invalid Path-", path)) {
    return;
  }
  int depth = 0;
  if (parameters.size() > 2) scanDecimal(parameters[2], depth);
  std::ostringstream text;
  text << "T: dumping QV Tree";
  if (path.depth() != 0) text << " from " << path << " down";
  text << "\n";
  theQVTree.dump(text, path, depth);
  cqvsocket << text.str();
  reply(text.str());
  reply("\n");
}

void QVSocket::unsubscribe(const std::string& line, const Parameters& parameters) {
  logCommand('U', line);
  if (!argumentCountIn(line, parameters, 2, 2)) return;
  QVPath path;
  if (!pathParameter(parameters, "Invalid Path", path)) return;
  auto found = findSubscription(path);
  if (found == subscriptions_.end()) {
    cqvsocket << "couldn't find " << path << " to unsubscribe" << std::endl << "observers: ";
    for (const auto& subscription : subscriptions_) cqvsocket << *subscription;
    cqvsocket << std::endl;
    ReplyError("No such path", line);
    return;
  }
  // A subscription whose variable has gone stays listed until one is there
  // again.
  if (!theQVTree.exists(path)) return;
  // The tree must be told first, because erasing the entry gives up this list's hold on the
  // observer that the call refers to.
  theQVTree.unsubscribe(path, **found);
  subscriptions_.erase(found);
  reply(kOk);
}

void QVSocket::quit(const std::string& line, const Parameters&) {
  cqvsocket << "received quit command:  <" << line << ">" << std::endl;
  // With a quit hook installed this call returns and the pass is finished normally; without one
  // the process ends inside it.
  QIO_Quit();
}
