// The text command server driven over TCP on the loopback address: replies
// of every command, line cutting, subscriptions, reads, debug-stream
// redirection, the marker to the bus and clients that misbehave.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ChildProcess.h"
#include "ProgramTestUtil.h"
#include "QIOHooks.h"
#include "QVBranch.h"
#include "QVInteger.h"
#include "QVSecretString.h"
#include "QVSocket.h"
#include "QVTree.h"
#include "QioTestSupport.h"
#include "QueuedSocket.h"
#include "StateMachine.h"
#include "StateMachineMgr.h"
#include "dbstrm.h"

namespace {
struct Exchange {
  const char* sent;
  const char* reply;
};

// The name a connection was given, from the second line of its help text.
std::string connectionName(const std::string& help) {
  std::size_t begin = help.find('<') + 1;
  return help.substr(begin, help.find('>') - begin);
}

class QVSocketTest : public QioServerTest {
 protected:
  void run(QioClient& client, const std::vector<Exchange>& table) {
    for (const Exchange& step : table) {
      EXPECT_EQ(exchange(client, step.sent), step.reply) << "sent: " << step.sent;
    }
  }
};

TEST_F(QVSocketTest, ReadsAndQueries) {
  run(connect(), {
      {"G 1.2\n", "S 5\n"},
      {"G 1.3\n", "S hi\n"},
      {"G 1.4\n", "S 0a0b\n"},
      {"G 1\n", "S 5\n"},  // a directory reads as its number of children
      {"G 1.2.300\n", "E Invalid Path : 1.2.300\n"},
      {"G 99.99\n", "E No qv found at specified path: 99.99\n"},
      {"G 5.2.2\n", "E No qv found at specified path: 5.2.2\n"},  // not a local value
      {"G 1.6\n", "E value not available: 1.6\n"},  // a remote value not fetched yet
      {"G\n", "E incorrect number of arguments: G\n"},
      {"G 1.2 1.3\n", "E incorrect number of arguments: G 1.2 1.3\n"},
      {"Q 1.2\n", "S\n"},
      {"Q 5.2.2\n", "S\n"},
      {"Q 5.3.2\n", "E\n"},  // rows 0 to 2
      {"Q 0x1.2\n", "S\n"},
      {"Q 1.256\n", "E Invalid Path : 1.256\n"},
      {"Q 99\n", "E\n"},
      {"Q 1.x\n", "E Invalid Path : 1.x\n"},
      {"Q\n", "E incorrect number of arguments: Q\n"},
      {"Q 1 2\n", "E incorrect number of arguments: Q 1 2\n"},
      {"R 1.2\n", "S 5\n"},
      {"R 99.99\n", "E No qv found at specified path: R 99.99\n"},
      {"R 1.2.300\n", "E Invalid Path : 1.2.300\n"},
      {"R\n", "E incorrect number of arguments: R\n"},
      {"%\n", "System statistics:QVTree entry count: 9\n"},
      {"% anything\n", "System statistics:QVTree entry count: 9\n"},
      {"T 1.2.300\n", "E Invalid Path-: 1.2.300\n"},
      {"T 1 2 3\n", "E incorrect number of arguments: T 1 2 3\n"},
      {"T 99\n", "T: dumping QV Tree from 99 down\n99 not found\n\n"},
  });
}

TEST_F(QVSocketTest, WritesAndAdjusts) {
  run(connect(), {
      {"W 1.2 12\n", "S\n"},
      {"G 1.2\n", "S 12\n"},
      {"W 1.2 13abc\n", "S\n"},
      {"G 1.2\n", "S 13\n"},
      {"W 1.2 0x10\n", "S\n"},
      {"G 1.2\n", "S 0\n"},
      {"W 1.2   -7\n", "S\n"},
      {"G 1.2\n", "S -7\n"},
      {"W 1.2 abc\n", "E received invalid parameter in command: W 1.2 abc\n"},
      {"W 1.2\n", "E received invalid parameter in command: W 1.2\n"},
      {"W 1.2 5000\n", "E write failed: W 1.2 5000\n"},
      {"W 1.2 99999999999\n", "E write failed: W 1.2 99999999999\n"},
      {"W 1.5 3\n", "E write failed: W 1.5 3\n"},
      {"W 1 3\n", "E write failed: W 1 3\n"},
      {"W 5.1 3\n", "E write failed: W 5.1 3\n"},  // a row of a table directory
      {"A 5.1 3\n", "E adjust failed: A 5.1 3\n"},
      {"A 5 2147483647\n", "E adjust failed: A 5 2147483647\n"},  // a directory's count
      {"A 5 -2147483648\n", "E adjust failed: A 5 -2147483648\n"},
      {"W 1.2.300 1\n", "E Invalid Path: 1.2.300\n"},
      {"W 99.99 1\n", "E No qv found at that path: W 99.99 1\n"},
      {"W\n", "E incorrect number of arguments: W\n"},
      {"W 1.3 hello  world\n", "S\n"},
      {"G 1.3\n", "S hello  world\n"},
      {"W 1.3 \"quoted\"\n", "S\n"},
      {"G 1.3\n", "S \"quoted\"\n"},
      {"W 1.3 longer than twenty characters\n",
       "E write failed: W 1.3 longer than twenty characters\n"},
      {"W 1.3\n", "S\n"},
      {"G 1.3\n", "S \n"},
      {"F 1.3 forced\n", "S\n"},
      {"A 1.3 5\n", "S\n"},
      {"G 1.3\n", "S 5\n"},
      {"W 1.4 ff00\n", "S\n"},
      {"G 1.4\n", "S ff00\n"},
      {"A 1.2 10\n", "S\n"},
      {"G 1.2\n", "S 3\n"},
      {"A 1.2 x\n", "E received invalid parameter in command: A 1.2 x\n"},
      {"A 1.5 1\n", "E adjust failed: A 1.5 1\n"},
      {"A 99 1\n", "E No qv found at that path: A 99 1\n"},
      {"F 1.2 3\n", "S\n"},
      {"F 1.2 2000\n", "E write failed: F 1.2 2000\n"},
      {"W 5.2.2 42\n", "S\n"},
      {"R 5.2.2\n", "S 42\n"},
      {"R 5.1.2\n", "S 0\n"},
      {"W 5.4.2 1\n", "E No qv found at that path: W 5.4.2 1\n"},
  });
}

TEST_F(QVSocketTest, ProtocolErrors) {
  run(connect(), {
      {"h\n", "E Received invalid command: h\n"},
      {"+ 0:0:0 1 2\n", "E Received invalid command: + 0:0:0 1 2\n"},
      {"~ 0:0:0\n", "E Received invalid command: ~ 0:0:0\n"},
      {"\tG 1.2\n", "E malformed command: \tG 1.2\n"},
      {"# a comment\n", ""},
      {"S 99\n", "E No qv found at that path: S 99\n"},
      {"S 1.2.300\n", "E Invalid Path: 1.2.300\n"},
      {"S 1.2 string extra\n", "E incorrect number of arguments: S 1.2 string extra\n"},
      {"U 1.2\n", "E No such path: U 1.2\n"},
      {"U 1.2.300\n", "E Invalid Path: 1.2.300\n"},
      {"U\n", "E incorrect number of arguments: U\n"},
      {"D\n", "List of subscriptions:\n\n"},
      {"> nosuchstream=s\n", "unknown stream nosuchstream=s\n\n"},
      {"> *\n", "E malformed command: > *\n"},
      {"> *x\n", "E malformed command: > *x\n"},
      {">\n", "E incorrect number of arguments: >\n"},
      {"> a b\n", "E incorrect number of arguments: > a b\n"},
  });
}

TEST_F(QVSocketTest, InjectedEventsReachTheProgram) {
  QioClient& client = connect();
  run(client, {
      {"E 100\n", "S\n"},
      {"E 7 1:2:3 10 20\n", "S\n"},
      {"E 70000 300:2:3 x 65537\n", "S\n"},
      {"E x\n", "E received invalid parameter in command: E x\n"},
      {"E 100 1:2\n",
       "E E Invalid Proxy Device ID syntax. Type 'h' for correct syntax: E 100 1:2\n"},
      {"E\n", "E incorrect number of arguments: E\n"},
      {"E 1 0:0:0 1 2 3\n", "E incorrect number of arguments: E 1 0:0:0 1 2 3\n"},
  });
  ASSERT_EQ(localEvents.size(), 3u);
  auto expectEvent = [](const LocalEvent& event, QuilAddress device, int id, int data1,
                        int data2) {
    EXPECT_TRUE(event.device == device);
    EXPECT_EQ(event.id, id);
    EXPECT_EQ(event.data1, data1);
    EXPECT_EQ(event.data2, data2);
  };
  expectEvent(localEvents[0], {0, 0, 0}, 100, 0, 0);
  // data1 of the command is the record's second word, data2 its first.
  expectEvent(localEvents[1], {1, 2, 3}, 7, 20, 10);
  expectEvent(localEvents[2], {44, 2, 3}, 70000 & 0xffff, 1, 0);

  localEventResult = 255;
  EXPECT_EQ(exchange(client, "E 5 9:9:9\n"), "E No such Proxy Device ID: E 5 9:9:9\n");
}

TEST_F(QVSocketTest, HelpIsByteExact) {
  QioClient& client = connect();
  std::string help = exchange(client, "H\n");
  const std::string name = connectionName(help);
  EXPECT_EQ(name.compare(0, 8, "QVSocket"), 0) << name;
  const std::string expected =
      "--------------------------------------------------------------------------\n"
      "QVSocket named <" + name + "> Interface\n"
      "Commands:\n"
      "  H\n"
      "      List all support QIO commands\n"
      "  S <QV Path> {type}\n"
      "      Subscribe to Quil Variable, type can be string or int, defaults to int\n"
      "  U <QV Path>\n"
      "      Unsubscribe from Quil Variable\n"
      "  R <QV Path>\n"
      "      Read value from an Quil Variable\n"
      "  W <QV Path> <value>\n"
      "      Write value to Quil Variable. If QV is a string, enclose value in double quotes\n"
      "  F <QV Path> <value>\n"
      "      Force write. Same as W, except if the value doesn't change, forces a write anyway.\n"
      "  A <QV Path> <offset>\n"
      "      Adjust an Quil Variable. Only works on int variables\n"
      "  E <event #> {DeviceID (i.e., '0:0:0')} {data1} {data2}\n"
      "      Send Event to UI Proxy\n"
      "  Q <QV Path>\n"
      "      Query for the availability of an QV node\n"
      "  D\n"
      "      Dump list of subscribed Quil Variables\n"
      "  T {QV Path} {depth} \n"
      "      Tree Dump : Dumps Quil Variable Tree. If a path is specifed, dumps just that sub-tree\n"
      "        If a depth is specified, only displays QVs nested depth levels or less\n"
      "        To specify a depth without a path, use peroid for the QV path\n"
      "  G <QV Path>\n"
      "      Get the local value from an Quil Variable\n"
      "  P\n"
      "      List all registered device Proxies\n"
      "  > <streamname>=<output>  (@ in output will get replaced with this QVSocket name, like "
      "cerror=f@)\n"
      "      Redirect debug stream\n"
      "  > *=<output>\n"
      "      Redirect all debug streams to output\n"
      "  ! <message>\n"
      "      Prints message to cerr, so will show up in captured log output\n"
      "  + <device ID> <product ID> <product type>\n"
      "      Create a device proxy, where\n"
      "        'device ID' is in the format 'controllerID:PortID:keypadID' (i.e. '0:0:0')\n"
      "        'product ID' is an integer (as defined in koxProductID)\n"
      "        'product type' is an integer (as defined in koxProductType)\n"
      "  ~ <device ID>\n"
      "      Remove a Proxy, where\n"
      "        'device ID' is in the format 'controllerID:PortID:keypadID' (i.e. '0:0:0')\n"
      "  # <anything you like>\n"
      "      Comment, entire line is ignored\n"
      "\n";
  EXPECT_EQ(help, expected);
  // Every connection of the process gets the next number.
  QioClient& second = connect();
  EXPECT_EQ(connectionName(exchange(second, "H anything\n")),
            "QVSocket" + std::to_string(std::stoi(name.substr(8)) + 1));
}

TEST_F(QVSocketTest, DumpsTreeAndMachines) {
  QioClient& client = connect();
  std::string dump = exchange(client, "T\n");
  EXPECT_EQ(dump.compare(0, 19, "T: dumping QV Tree\n"), 0) << dump;
  EXPECT_NE(dump.find("---- 9 Nodes in tree ----"), std::string::npos) << dump;
  EXPECT_EQ(dump.substr(dump.size() - 2), "\n\n");
  std::string part = exchange(client, "T 1 1\n");
  EXPECT_EQ(part.compare(0, 36, "T: dumping QV Tree from 1 down\nDumpi"), 0) << part;
  EXPECT_NE(part.find("1.2 "), std::string::npos) << part;
  std::string depthOnly = exchange(client, "T . 1\n");
  EXPECT_EQ(depthOnly.compare(0, 19, "T: dumping QV Tree\n"), 0) << depthOnly;
  EXPECT_EQ(depthOnly.find("1.2 "), std::string::npos) << depthOnly;

  std::string proxies = exchange(client, "P\n");
  const std::string proxyHeader = "P: Dumping Proxy List\nStateMachineDump:";
  EXPECT_EQ(proxies.compare(0, proxyHeader.size(), proxyHeader), 0) << proxies;
  EXPECT_EQ(proxies.back(), '\n');
}

TEST_F(QVSocketTest, LineEndsAndPackets) {
  QioClient& client = connect();
  // Every kind of line end, runs of them, two commands in one packet.
  EXPECT_EQ(exchange(client, "G 1.2\r\nG 1.3\rG 1.4\n\n\r\nQ 1.2   \n"), "S 5\nS hi\nS 0a0b\nS\n");
  // A line cut between packets, and a CR LF cut between them.
  EXPECT_EQ(exchange(client, "G 1."), "");
  EXPECT_EQ(exchange(client, "2\r"), "S 5\n");
  EXPECT_EQ(exchange(client, "\nG 1.3\n"), "S hi\n");
  // After a line of blanks the rest of the packet waits for more input.
  EXPECT_EQ(exchange(client, "G 1.2\n   \nG 1.3\n"), "S 5\n");
  EXPECT_EQ(exchange(client, "Q 1.2\n"), "S hi\nS\n");
  // So it does after a malformed line.
  EXPECT_EQ(exchange(client, "GG 1.2\nG 1.2\n"), "E malformed command: GG 1.2\n");
  EXPECT_EQ(exchange(client, "Q 99\n"), "S 5\nE\n");
  // A read of a value at hand is answered before the next line is served.
  EXPECT_EQ(exchange(client, "R 1.3\nG 1.2\n"), "S hi\nS 5\n");
}

TEST_F(QVSocketTest, OverlongLineIsRefusedAndDropped) {
  QioClient& client = connect();
  const std::string longest(QVSocket::kMaxLineLength - 2, '#');
  client.send("# " + longest + "\nG 1.2\n");
  serveAll();
  EXPECT_EQ(client.take(), "S 5\n");

  client.send("W 1.3 " + std::string(3 * QVSocket::kMaxLineLength, 'a'));
  serveAll();
  EXPECT_EQ(client.take(), "E malformed command: W 1.3 " + std::string(58, 'a') + "...\n");
  client.send(std::string(5000, 'b') + "\r\nG 1.3\n");
  serveAll();
  EXPECT_EQ(client.take(), "S hi\n");
}

TEST_F(QVSocketTest, SubscriptionsSeeChangesFromOtherClients) {
  QioClient& first = connect();
  QioClient& second = connect();
  EXPECT_EQ(exchange(first, "S 1.2\n"), "S\nN 1.2 \"5\"\n");
  EXPECT_EQ(exchange(second, "W 1.2 6\n"), "S\n");
  EXPECT_EQ(first.take(), "N 1.2 \"6\"\n");
  // The same value again: a write does not notify, a forced write does.
  EXPECT_EQ(exchange(second, "W 1.2 6\n"), "S\n");
  EXPECT_EQ(first.take(), "");
  EXPECT_EQ(exchange(second, "F 1.2 6\n"), "S\n");
  EXPECT_EQ(first.take(), "N 1.2 \"6\"\n");
  EXPECT_EQ(exchange(second, "A 1.2 -2\n"), "S\n");
  EXPECT_EQ(first.take(), "N 1.2 \"4\"\n");

  EXPECT_EQ(exchange(first, "S 1.2 string\n"), "E Already subscribed: S 1.2 string\n");
  EXPECT_EQ(exchange(second, "S 1.2\n"), "S\nN 1.2 \"4\"\n");
  // Strings are written as stored, quotes included; blobs as hex text.
  EXPECT_EQ(exchange(first, "S 1.3 string\n"), "S\nN 1.3 \"hi\"\n");
  EXPECT_EQ(exchange(second, "W 1.3 say \"x\"\n"), "S\n");
  EXPECT_EQ(first.take(), "N 1.3 \"say \"x\"\"\n");
  EXPECT_EQ(exchange(first, "S 1.4\n"), "S\nN 1.4 \"0a0b\"\n");
  EXPECT_EQ(exchange(first, "D\n"), "List of subscriptions:\n  1.2\n\n  1.3\n\n  1.4\n\n\n");

  // A table row is observed by its own path.
  EXPECT_EQ(exchange(first, "S 5.2.2\n"), "S\nN 5.2.2 \"0\"\n");
  EXPECT_EQ(exchange(second, "W 5.1.2 9\n"), "S\n");
  EXPECT_EQ(first.take(), "");
  EXPECT_EQ(exchange(second, "W 5.2.2 9\n"), "S\n");
  EXPECT_EQ(first.take(), "N 5.2.2 \"9\"\n");
}

TEST_F(QVSocketTest, UnsubscribeAndRemoval) {
  QioClient& first = connect();
  QioClient& second = connect();
  EXPECT_EQ(exchange(first, "S 1.2\n"), "S\nN 1.2 \"5\"\n");
  EXPECT_EQ(exchange(second, "S 1.2\n"), "S\nN 1.2 \"5\"\n");
  EXPECT_EQ(exchange(first, "U 1.2\n"), "S\n");
  EXPECT_EQ(exchange(first, "D\n"), "List of subscriptions:\n\n");
  EXPECT_EQ(exchange(first, "W 1.2 8\n"), "S\n");
  EXPECT_EQ(second.take(), "N 1.2 \"8\"\n");

  theQVTree.remove(QVPath("1.2"));
  EXPECT_EQ(second.take(), "X 1.2\n");
  // The subscription stays listed; without a variable 'U' does nothing.
  EXPECT_EQ(exchange(second, "U 1.2\n"), "");
  EXPECT_EQ(exchange(second, "D\n"), "List of subscriptions:\n  1.2\n\n\n");
  // A new variable at the path is not observed by it.
  theQVTree.add(QVPath("1.2"), new QVInteger(1, "again", 0, 4, 0, 10), false);
  EXPECT_EQ(exchange(first, "W 1.2 2\n"), "S\n");
  EXPECT_EQ(second.take(), "");
  EXPECT_EQ(exchange(second, "U 1.2\n"), "S\n");
}

TEST_F(QVSocketTest, ReadAnswersWhenTheValueArrivesOrTimesOut) {
  QioClient& client = connect();
  EXPECT_EQ(exchange(client, "R 1.6\n"), "");
  ASSERT_EQ(recordingIo.requests.size(), 1u);
  EXPECT_EQ(recordingIo.requests[0].kind, "get");
  EXPECT_EQ(recordingIo.requests[0].remote, "2.7");

  unsigned char value[2] = {42, 1};
  theQVTree.set(QVPath("1.6"), value, 2, 0);
  EXPECT_EQ(client.take(), "S 298\n");
  // Answered once: a later change writes nothing.
  value[0] = 43;
  theQVTree.set(QVPath("1.6"), value, 2, 0);
  EXPECT_EQ(client.take(), "");

  // Two reads in a row: the first is dropped, the second answered.
  theQVTree.getQV(QVPath("1.6")).invalidate();
  EXPECT_EQ(exchange(client, "R 1.6\nR 1.6\n"), "");
  theQVTree.getQV(QVPath("1.6")).notifyTimeout(-1);
  EXPECT_EQ(client.take(), "E request timeout\n");
  theQVTree.getQV(QVPath("1.6")).notifyTimeout(-1);
  EXPECT_EQ(client.take(), "");
}

TEST_F(QVSocketTest, SubscriptionOfARemoteValueSeesTimeoutsAndArrivals) {
  QioClient& client = connect();
  EXPECT_EQ(exchange(client, "S 1.6\n"), "S\n");
  theQVTree.getQV(QVPath("1.6")).notifyTimeout(-1);
  EXPECT_EQ(client.take(), "E 1.6 request timeout\n");
  unsigned char value[2] = {7, 0};
  theQVTree.set(QVPath("1.6"), value, 2, 0);
  EXPECT_EQ(client.take(), "N 1.6 \"7\"\n");
}

TEST_F(QVSocketTest, RedirectionAcceptsOnlyConsoleNullAndOwnSocket) {
  QioClient& first = connect();
  QioClient& second = connect();
  const std::string secondName = connectionName(exchange(second, "H\n"));
  const std::string firstName = connectionName(exchange(first, "H\n"));

  // Files are refused, written out or through '@'.
  EXPECT_EQ(exchange(first, "> cui=f@.log\n"), "E malformed command: > cui=f@.log\n");
  EXPECT_FALSE(std::filesystem::exists(firstName));
  EXPECT_EQ(exchange(first, "> cui=fqio-test.log\n"), "E malformed command: > cui=fqio-test.log\n");
  EXPECT_EQ(exchange(first, "> *=fqio-test.log\n"), "E malformed command: > *=fqio-test.log\n");
  EXPECT_FALSE(std::filesystem::exists("qio-test.log"));
  // Another client's socket is not this client's to take.
  EXPECT_EQ(exchange(first, "> cui=S" + secondName + "\n"),
            "E malformed command: > cui=S" + secondName + "\n");

  for (const char* accepted : {"> cui=n\n", "> cui=e\n", "> cui=s\n", "> *=n\n"}) {
    EXPECT_EQ(exchange(first, accepted), "") << accepted;
  }
  EXPECT_EQ(exchange(first, "> cui=S@\n"), "");
  cui << "to the first client" << std::endl;
  std::string line = first.take();
  EXPECT_NE(line.find("to the first client\n"), std::string::npos) << line;
  EXPECT_EQ(exchange(second, "> cui=S" + secondName + "\n"), "");
  cui << "to the second client" << std::endl;
  line = second.take();
  EXPECT_NE(line.find("to the second client\n"), std::string::npos) << line;

  // Closing the connection takes its output away; the stream writes where
  // it wrote before, to the first client.
  second.close();
  serve();
  cui << "after the close" << std::endl;
  line = first.take();
  EXPECT_NE(line.find("after the close\n"), std::string::npos) << line;
  RedirectDebugStream("cui=n");
}

// A client that points every stream at itself and leaves gives them back:
// the program's own output goes on as before.
TEST_F(QVSocketTest, StreamsOfAClientThatLeavesGoBackToWhereTheyWrote) {
  RedirectDebugStream("cui=e");
  std::vector<std::pair<std::string, std::ostream*>> before;
  for (const char* name : {"cwarn", "cerror", "cfatal", "cver", "cui", "cqv"}) {
    auto* buffer = dynamic_cast<prependstreambuf*>(FindDebugStream(name)->rdbuf());
    ASSERT_NE(buffer, nullptr) << name;
    before.emplace_back(name, buffer->target());
  }
  QioClient& watcher = connect();
  watcher.send("> *=S@\n");
  serve();
  cwarn << "to the watcher" << std::endl;
  std::string line = watcher.take();
  EXPECT_NE(line.find("to the watcher\n"), std::string::npos) << line;

  watcher.close();
  serve();
  for (const auto& stream : before) {
    auto* buffer = static_cast<prependstreambuf*>(FindDebugStream(stream.first)->rdbuf());
    EXPECT_EQ(buffer->target(), stream.second) << stream.first;
  }
  RedirectDebugStream("cui=n");
}

// Any client may point every debug stream at itself; what another client
// writes into a secret then shows there only as the mask.
TEST_F(QVSocketTest, SecretsWrittenByAnotherClientShowAsTheMaskOnEveryStream) {
  const std::size_t kSecretLimit = 32;
  theQVTree.add(QVPath("1.7"), new QVSecretString("", "pass phrase", 0, 0, kSecretLimit), false);
  QioClient& writer = connect();
  QioClient& watcher = connect();
  watcher.send("> *=S@\n");
  serve();
  const std::string mask = QVSecretString::kMask;

  // Every write letter, a value with blanks, one too long for the variable
  // and a line too long to be served.
  const std::string phrase = "open sesame secret";
  EXPECT_EQ(exchange(writer, "W 1.7 " + phrase + "\n"), "S\n");
  EXPECT_EQ(exchange(writer, "F 1.7 forced secret\n"), "S\n");
  EXPECT_EQ(exchange(writer, "A 1.7 adjusted secret\n"), "S\n");
  EXPECT_EQ(exchange(writer, "W 1.7 " + std::string(kSecretLimit + 1, 'x') + "secret\n"),
            "E write failed: W 1.7 " + mask + "\n");
  writer.send("W 1.7 secret" + std::string(2 * QVSocket::kMaxLineLength, 'y') + "\n");
  serveAll();
  EXPECT_EQ(writer.take(), "E malformed command: W 1.7 " + mask + "...\n");
  // A plain string still shows what was written.
  EXPECT_EQ(exchange(writer, "W 1.3 plain words\n"), "S\n");
  serveAll();
  RedirectAllDebugStreams("n");
  RedirectDebugStream("cwarn=s");
  for (const char* spec : {"cerror=e", "cfatal=e", "cver=e"}) RedirectDebugStream(spec);

  const std::string trace = watcher.take();
  EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("xxxx"), std::string::npos);
  EXPECT_EQ(trace.find("yyyy"), std::string::npos);
  for (const std::string& line :
       {"received line W 1.7 " + mask + "\n", "parameter 2: <" + mask + ">\n",
        "received W or A command:  <F 1.7 " + mask + ">\n", "writing <" + mask + "> to 1.7\n",
        "write failed <W 1.7 " + mask + ">\n", "malformed command <W 1.7 " + mask + "...>\n",
        std::string("writing <plain words> to 1.3\n")}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << " in\n" << trace;
  }
  std::string shown;
  theQVTree.getUnmasked(QVPath("1.7"), shown);
  EXPECT_EQ(shown, "adjusted secret") << "the variable took the writes";
}

// Registered once for the whole test program: the registry never lets go.
class ActivityWatcher : public StateMachine {
 public:
  ActivityWatcher() : StateMachine("0:0:127", &ActivityWatcher::topHandler, 0) {}
  const Msg* topHandler(const Msg*) { return nullptr; }
};

TEST_F(QVSocketTest, EveryInputTellsTheActivityWatcher) {
  QioClient& client = connect();
  // Without the watcher nothing is posted and nothing fails.
  EXPECT_EQ(exchange(client, "Q 1.2\n"), "S\n");
  static ActivityWatcher* watcher = new ActivityWatcher;
  if (theStateMachineMgr().get("0:0:127") != watcher) theStateMachineMgr().add(watcher);
  Msg message;
  while (watcher->pop(message)) {
  }
  EXPECT_EQ(exchange(client, "# one\n"), "");
  EXPECT_EQ(exchange(client, "G 1."), "");
  ASSERT_EQ(watcher->pop(message), 1);
  EXPECT_EQ(message.event, 465);
  EXPECT_EQ(message.d1, 0);
  EXPECT_EQ(message.d2, 0);
  EXPECT_EQ(watcher->pop(message), 1);
  EXPECT_EQ(watcher->pop(message), 0);
}

TEST_F(QVSocketTest, LogMarkerGoesToTheBusAsADisplayMessage) {
  QioClient& client = connect();
  EXPECT_EQ(exchange(client, "!   hello    world\n"), "");
  ASSERT_EQ(recordingIo.requests.size(), 1u);
  const RecordingIo::Request& request = recordingIo.requests[0];
  EXPECT_EQ(request.kind, "set");
  EXPECT_EQ(request.remote, "1.1");
  EXPECT_EQ(request.local, "10.200");
  EXPECT_EQ(request.address[0], 126);
  EXPECT_EQ(request.address[1], 0);
  EXPECT_EQ(request.address[2], 0);
  auto hex = [](const std::string& bytes) {
    return bytesToHexString(reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<unsigned>(bytes.size()));
  };
  const std::string header("\x40\x00\x00", 3);
  EXPECT_EQ(recordingIo.sentValues[0],
            hex(header + "------- log marker:  hello world" + std::string(1, '\0')));
  // The lent branch and the variable are gone again.
  EXPECT_FALSE(theQVTree.exists(QVPath("10")));

  // 36 characters reach the bus: the marker's 21 and 15 of the words.
  EXPECT_EQ(exchange(client, "! abcdefghij klmnopqrstuvwxyz\n"), "");
  ASSERT_EQ(recordingIo.sentValues.size(), 2u);
  EXPECT_EQ(recordingIo.sentValues[1],
            hex(header + "------- log marker:  abcdefghij klmn" + std::string(1, '\0')));

  // A refused send is reported and the connection goes on.
  recordingIo.setResult = 1;
  EXPECT_EQ(exchange(client, "! refused\nQ 1.2\n"), "S\n");
}

TEST_F(QVSocketTest, QuitEndsTheProgramWithStatusZero) {
  ChildResult result = runInChild([this] {
    QioClient& client = connect();
    // The tree does not delete what is left in it at exit, which a leak
    // checker would report as this child's failure.
    theQVTree.remove(QVPath("1"));
    theQVTree.remove(QVPath("5"));
    client.send("X\n");
    serve();
    std::abort();  // not reached
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
}

TEST_F(QVSocketTest, QuitGoesToTheProgramWhenItTakesTheEndItself) {
  static int quits;
  quits = 0;
  QIO_InstallHooks({nullptr, [] { ++quits; }});
  QioClient& client = connect();
  client.send("X\n");
  serve();
  EXPECT_EQ(quits, 1);
}

// Whether the server has shut the client's connection down, whatever the
// client has not read yet.
bool shutDownByServer(QioClient& client) {
  pollfd watched{client.fd(), POLLRDHUP, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP)) != 0;
}

void addLargeBranch();

TEST_F(QVSocketTest, AClientThatStopsReadingIsDisconnected) {
  // Dumps of some 64 kB each: what the kernel buffers for a client that does
  // not read is soon full, however the server packs its replies.
  addLargeBranch();
  const int limitedPort = addServer(64 * 1024);
  clients_.emplace_back(new QioClient(limitedPort, 4096));
  QioClient& silent = *clients_.back();
  serve();
  QioClient& other = connect();
  EXPECT_EQ(exchange(silent, "S 1.3\n"), "S\nN 1.3 \"hi\"\n");

  // Tree dumps it never reads, packet after packet.
  std::string dumps;
  for (int i = 0; i < 450; ++i) dumps += "T\n";
  for (int round = 0; round < 20 && silent.trySend(dumps); ++round) {
    serve(50);
    // The program is not held up meanwhile.
    EXPECT_EQ(exchange(other, "G 1.2\n"), "S 5\n");
  }
  // The dumps it asked for are served a share a pass until its output passes
  // the bound and the server shuts the connection.
  for (int pass = 0; pass < 2000 && !shutDownByServer(silent); ++pass) serve(0);
  EXPECT_TRUE(silent.closedByServer());
  // Its subscription has ended with it.
  EXPECT_EQ(exchange(other, "W 1.3 changed\n"), "S\n");
  theQVTree.remove(QVPath("6"));
}

// A pass serves a share of a client's lines; the rest are served at the next
// passes although no new byte arrives, all of them and in order.
TEST_F(QVSocketTest, PipelinedLinesAreServedAShareAPassWithoutLossOrReordering) {
  QioClient& client = connect();
  const int kLines = 100;
  std::string lines;
  std::string answers;
  for (int i = 0; i < kLines; ++i) {
    lines += "W 1.2 " + std::to_string(i) + "\nG 1.2\n";
    answers += "S\nS " + std::to_string(i) + "\n";
  }
  client.send(lines);
  serve();
  const std::string firstPass = client.take();
  EXPECT_EQ(firstPass, answers.substr(0, firstPass.size()));
  EXPECT_LE(firstPass.size(), std::string("S\nS 99\n").size() * QVSocket::kLinesPerPass / 2);
  std::string rest;
  for (int pass = 0; pass < 2 * kLines && firstPass.size() + rest.size() < answers.size(); ++pass) {
    serve(0);
    rest += client.take();
  }
  EXPECT_EQ(firstPass + rest, answers);
}

// Integer leaves 6.a.b (a 1 to 12, b 1 to 100) holding a x 1000 + b: a tree
// whose dump takes a while to build (some 64 kB of text).
const int kBranches = 12;
const int kLeavesPerBranch = 100;

void addLargeBranch() {
  theQVTree.add(QVPath("6"), new QVBranch("six", 1), false);
  for (int a = 1; a <= kBranches; ++a) {
    const std::string branch = "6." + std::to_string(a);
    theQVTree.add(QVPath(branch), new QVBranch("branch", 1), false);
    for (int b = 1; b <= kLeavesPerBranch; ++b) {
      theQVTree.add(QVPath(branch + "." + std::to_string(b)),
                    new QVInteger(a * 1000 + b, "leaf", 0, 4, 0, 100000), false);
    }
  }
}

// Waits for a complete answer line on the client, at most until the deadline.
std::string answerLine(QioClient& client, std::chrono::steady_clock::time_point deadline) {
  std::string answer;
  while (answer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watched{client.fd(), POLLIN, 0};
    if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) != 1) break;
    answer += client.take();
  }
  return answer;
}

// A client that pipelines thousands of tree dumps, and reads none of them
// for a while, gets its share of every pass: another client's read is
// answered within 100 ms meanwhile. Once it reads, it gets every answer in
// order, up to its output bound.
TEST_F(QVSocketTest, APipeliningClientDoesNotHoldUpTheOthers) {
  addLargeBranch();
  // Room for what a pass or two of the old way queued: the dumps of a whole
  // read.
  const int pipelinePort = addServer(64 * 1024 * 1024);
  clients_.emplace_back(new QioClient(pipelinePort));
  QioClient& pipeliner = *clients_.back();
  serve();
  QioClient& reader = connect();

  // Read b asks for leaf 6.branchOf(b).leafOf(b).
  const int kDumpsPerRead = 20;
  const int kReads = 100;
  auto branchOf = [](int b) { return (b - 1) / kLeavesPerBranch + 1; };
  auto leafOf = [](int b) { return (b - 1) % kLeavesPerBranch + 1; };
  std::string lines;
  for (int b = 1; b <= kReads; ++b) {
    for (int i = 0; i < kDumpsPerRead; ++i) lines += "T\n";
    lines += "G 6." + std::to_string(branchOf(b)) + "." + std::to_string(leafOf(b)) + "\n";
  }

  // The loop runs on its own thread, as a program runs it, while the reader
  // measures.
  std::atomic<bool> stop(false);
  std::atomic<int> passes(0);
  std::thread loop([this, &stop, &passes] {
    while (!stop) {
      serve(5);
      ++passes;
    }
  });
  pipeliner.send(lines);
  const int passesBefore = passes;
  const auto start = std::chrono::steady_clock::now();
  while (passes < passesBefore + 2 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Each read's time less the time this process's threads waited for a
  // processor meanwhile: the loop's own work, which a loaded machine does
  // not stretch.
  std::chrono::duration<double, std::milli> worst{};
  for (int read = 0; read < 10; ++read) {
    const double waited = processorWaitMs(getpid());
    const auto sent = std::chrono::steady_clock::now();
    reader.send("G 1.2\n");
    EXPECT_EQ(answerLine(reader, sent + std::chrono::seconds(5)), "S 5\n");
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - sent;
    worst = std::max(worst, took - std::chrono::duration<double, std::milli>(
                                       processorWaitMs(getpid()) - waited));
  }
  stop = true;
  loop.join();
  EXPECT_LT(worst, std::chrono::milliseconds(100));

  // Now it reads: a few of its reads, each behind its dumps, in order.
  std::string text;
  int answers = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answers < 3 && !shutDownByServer(pipeliner) &&
         std::chrono::steady_clock::now() < deadline) {
    serve(0);
    text += pipeliner.take();
    answers = 0;
    for (std::size_t at = text.find("\nS "); at != std::string::npos;
         at = text.find("\nS ", at + 1)) {
      ++answers;
    }
  }
  const bool cutOff = shutDownByServer(pipeliner);
  text += pipeliner.take();
  std::size_t at = 0;
  int checked = 0;
  for (int b = 1; b <= kReads; ++b) {
    const std::string answer = "\nS " + std::to_string(branchOf(b) * 1000 + leafOf(b)) + "\n";
    const std::size_t found = text.find(answer, at);
    if (found == std::string::npos) break;
    const std::string between = text.substr(at, found - at);
    int dumps = 0;
    for (std::size_t d = between.find("T: dumping QV Tree"); d != std::string::npos;
         d = between.find("T: dumping QV Tree", d + 1)) {
      ++dumps;
    }
    EXPECT_EQ(dumps, kDumpsPerRead) << "before read " << b;
    EXPECT_EQ(between.find("\nS "), std::string::npos) << "before read " << b;
    at = found + answer.size() - 1;
    ++checked;
  }
  // Unless the bound cut it off (a loaded machine's slow passes let its
  // dumps pile up), it got its reads.
  if (!cutOff) {
    EXPECT_GE(checked, 3);
  }
  EXPECT_EQ(text.find("\nS ", at), std::string::npos) << "an answer out of its place";
  theQVTree.remove(QVPath("6"));
}

// The replies to the lines one read brought leave in one write, whatever
// made them (replies, errors, a subscription's change line): on a packet
// socket each write arrives as a packet of its own.
TEST_F(QVSocketTest, TheRepliesToOneReadLeaveInOneWrite) {
  struct Case {
    const char* lines;
    const char* replies;
  };
  const Case cases[] = {
      {"G 1.2\nQ 1.2\nW 1.2 7\nG 1.2\n", "S 5\nS\nS\nS 7\n"},
      {"Q 99\nG 99.99\nZ\n%\n",
       "E\nE No qv found at specified path: 99.99\nE Received invalid command: Z\n"
       "System statistics:QVTree entry count: 9\n"},
      {"S 1.3 string\nW 1.3 new\nU 1.3\n", "S\nN 1.3 \"hi\"\nN 1.3 \"new\"\nS\nS\n"},
  };
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  CQueuedSocket* socket = new CQueuedSocket(fds[0], "packets");
  new QVSocket(socket);
  manager_->AddConnection(socket);
  for (const Case& item : cases) {
    ASSERT_EQ(send(fds[1], item.lines, strlen(item.lines), 0),
              static_cast<ssize_t>(strlen(item.lines)));
    serve();
    char packet[4096];
    const ssize_t count = recv(fds[1], packet, sizeof packet, MSG_DONTWAIT);
    ASSERT_GT(count, 0) << item.lines;
    EXPECT_EQ(std::string(packet, static_cast<std::size_t>(count)), item.replies);
    EXPECT_EQ(recv(fds[1], packet, sizeof packet, MSG_DONTWAIT), -1) << "a second write";
  }
  close(fds[1]);
}

TEST_F(QVSocketTest, AClientThatClosesMidReplyDoesNotStopTheProgram) {
  QioClient& leaving = connect();
  QioClient& staying = connect();
  std::string dumps;
  for (int i = 0; i < 450; ++i) dumps += "T\n";
  leaving.send(dumps);
  // Reset at once: every later write to it fails.
  struct linger abort = {1, 0};
  setsockopt(leaving.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  leaving.close();
  serveAll();
  EXPECT_EQ(exchange(staying, "G 1.2\n"), "S 5\n");
}
}  // namespace
