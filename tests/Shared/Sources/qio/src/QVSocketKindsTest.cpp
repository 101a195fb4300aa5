// Every command of the text command server on a variable of every kind the
// tree holds (KindsTree.h): each line is answered, and a variable that
// cannot read its value is answered as one whose value has not arrived,
// never by stopping the program.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "KindsTree.h"
#include "QioTestSupport.h"

namespace {
// The replies, in this order, to G, R, S, W of 1, A of 1 and F of 1 on one
// path; then Q, U and T follow from whether S found a variable.
struct KindCase {
  const char* kind;
  const char* path;
  const char* get;
  const char* read;
  const char* subscribe;
  const char* write;
  const char* adjust;
  const char* force;
};

const KindCase kKinds[] = {
    {"branch", "7", "S 13\n", "S 13\n", "S\nN 7 \"13\"\n", "E write failed: W 7 1\n",
     "E adjust failed: A 7 1\n", "E write failed: F 7 1\n"},
    {"integer", "7.0", "S 5\n", "S 5\n", "S\nN 7.0 \"5\"\n", "N 7.0 \"1\"\nS\n", "N 7.0 \"2\"\nS\n",
     "N 7.0 \"1\"\nS\n"},
    // 'A' and 'F' write their text; the same text again changes nothing.
    {"string", "7.1", "S hi\n", "S hi\n", "S\nN 7.1 \"hi\"\n", "N 7.1 \"1\"\nS\n", "S\n", "S\n"},
    {"blob", "7.2", "S 0a0b\n", "S 0a0b\n", "S\nN 7.2 \"0a0b\"\n", "N 7.2 \"1\"\nS\n", "S\n",
     "S\n"},
    {"read-only integer", "7.3", "S 7\n", "S 7\n", "S\nN 7.3 \"7\"\n", "E write failed: W 7.3 1\n",
     "E adjust failed: A 7.3 1\n", "E write failed: F 7.3 1\n"},
    {"secret", "7.4", "S ........\n", "S ........\n", "S\nN 7.4 \"........\"\n",
     "N 7.4 \"........\"\nS\n", "S\n", "S\n"},
    // 'G' reads what the command printed last; 'R' and 'S' run it.
    {"command-backed text", "7.5", "S \n", "S up\n", "S\nN 7.5 \"up\"\n",
     "E write failed: W 7.5 1\n", "E write failed: A 7.5 1\n", "E write failed: F 7.5 1\n"},
    {"command started by a write", "7.6", "S 0\n", "S 0\n", "S\nN 7.6 \"0\"\n", "N 7.6 \"0\"\nS\n",
     "N 7.6 \"0\"\nS\n", "N 7.6 \"0\"\nS\n"},
    // Never readable: the read waits, the subscription hears nothing.
    {"GPIO group without lines", "7.7", "E value not available: 7.7\n", "", "S\n",
     "E write failed: W 7.7 1\n", "E adjust failed: A 7.7 1\n", "E write failed: F 7.7 1\n"},
    // The read waits for the value, which the write brings.
    {"remote integer", "7.8", "E value not available: 7.8\n", "", "S\n", "S 1\nN 7.8 \"1\"\nS\n",
     "N 7.8 \"2\"\nS\n", "N 7.8 \"1\"\nS\n"},
    {"remote blob", "7.9", "E value not available: 7.9\n", "", "S\n", "S 1\nN 7.9 \"1\"\nS\n",
     "S\n", "S\n"},
    // Its writes notify the subscription, which has nothing to show.
    {"integer without data", "7.10", "E value not available: 7.10\n", "E value not available\n",
     "S\n", "S\n", "E adjust failed: A 7.10 1\n", "S\n"},
    {"text without data", "7.11", "E value not available: 7.11\n", "E value not available\n", "S\n",
     "S\n", "S\n", "S\n"},
    {"table branch", "7.12", "S 3\n", "S 3\n", "S\nN 7.12 \"3\"\n", "E write failed: W 7.12 1\n",
     "E adjust failed: A 7.12 1\n", "E write failed: F 7.12 1\n"},
    {"table rows", "7.12.i", "S 2\n", "S 2\n", "S\nN 7.12.255 \"2\"\n",
     "E write failed: W 7.12.i 1\n", "E adjust failed: A 7.12.i 1\n",
     "E write failed: F 7.12.i 1\n"},
    // A row is not a local value of its own.
    {"table row", "7.12.2", "E No qv found at specified path: 7.12.2\n", "S 2\n",
     "S\nN 7.12.2 \"2\"\n", "E write failed: W 7.12.2 1\n", "E adjust failed: A 7.12.2 1\n",
     "E write failed: F 7.12.2 1\n"},
    {"integer column", "7.12.i.0", "S 0\n", "S 0\n", "S\nN 7.12.255.0 \"0\"\n",
     "N 7.12.255.0 \"1\"\nS\n", "N 7.12.255.0 \"2\"\nS\n", "N 7.12.255.0 \"1\"\nS\n"},
    {"integer column row", "7.12.2.0", "E No qv found at specified path: 7.12.2.0\n", "S 0\n",
     "S\nN 7.12.2.0 \"0\"\n", "N 7.12.2.0 \"1\"\nS\n", "N 7.12.2.0 \"2\"\nS\n",
     "N 7.12.2.0 \"1\"\nS\n"},
    {"string column", "7.12.i.1", "S \n", "S \n", "S\nN 7.12.255.1 \"\"\n",
     "N 7.12.255.1 \"1\"\nS\n", "S\n", "S\n"},
    {"row beyond the table", "7.12.3.1", "E No qv found at specified path: 7.12.3.1\n",
     "E No qv found at specified path: R 7.12.3.1\n", "E No qv found at that path: S 7.12.3.1\n",
     "E No qv found at that path: W 7.12.3.1 1\n", "E No qv found at that path: A 7.12.3.1 1\n",
     "E No qv found at that path: F 7.12.3.1 1\n"},
    {"path past a leaf", "7.0.1", "E No qv found at specified path: 7.0.1\n",
     "E No qv found at specified path: R 7.0.1\n", "E No qv found at that path: S 7.0.1\n",
     "E No qv found at that path: W 7.0.1 1\n", "E No qv found at that path: A 7.0.1 1\n",
     "E No qv found at that path: F 7.0.1 1\n"},
    {"path past a column row", "7.12.2.0.1", "E No qv found at specified path: 7.12.2.0.1\n",
     "E No qv found at specified path: R 7.12.2.0.1\n",
     "E No qv found at that path: S 7.12.2.0.1\n", "E No qv found at that path: W 7.12.2.0.1 1\n",
     "E No qv found at that path: A 7.12.2.0.1 1\n",
     "E No qv found at that path: F 7.12.2.0.1 1\n"},
};

class QVSocketKindsTest : public QioServerTest {
 protected:
  void SetUp() override {
    QioServerTest::SetUp();
    kindstree::add(*manager_);
  }
  // A command-backed value answers when its command has run: the loop is
  // served until the whole expected reply is in, or the deadline passes.
  std::string exchangeUntil(QioClient& client, const std::string& line,
                            const std::string& expected) {
    std::string reply = exchange(client, line);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      serve(50);
      reply += client.take();
    }
    return reply;
  }
  void TearDown() override {
    QioServerTest::TearDown();
    kindstree::remove();
  }
};

TEST_F(QVSocketKindsTest, EveryCommandWithAPathIsAnsweredOnEveryKind) {
  for (const KindCase& kind : kKinds) {
    SCOPED_TRACE(kind.kind);
    // A client of its own: a read left waiting goes with it.
    QioClient& client = connect();
    const std::string path = kind.path;
    const bool exists = std::string(kind.subscribe).compare(0, 2, "S\n") == 0;
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"G " + path, kind.get},
        {"R " + path, kind.read},
        {"S " + path, kind.subscribe},
        {"W " + path + " 1", kind.write},
        {"A " + path + " 1", kind.adjust},
        {"F " + path + " 1", kind.force},
        {"Q " + path, exists ? "S\n" : "E\n"},
        {"U " + path, exists ? "S\n" : "E No such path: U " + path + "\n"},
    };
    for (const auto& step : steps) {
      EXPECT_EQ(exchangeUntil(client, step.first + "\n", step.second), step.second) << step.first;
    }
    const std::string dump = exchange(client, "T " + path + " 1\n");
    EXPECT_EQ(dump.compare(0, 24, "T: dumping QV Tree from "), 0) << dump;
    client.close();
    serve();
  }
}

// The letters that take no path answer as they would without one, whatever
// the parameter names. (X, which ends the program, has tests of its own.)
TEST_F(QVSocketKindsTest, LettersWithoutAPathIgnoreWhatItNames) {
  QioClient& client = connect();
  for (const char* letter : {"H", "D", "P", "%", "#", "!", ">", "E"}) {
    const std::string usual = exchange(client, std::string(letter) + " " + kindstree::kRoot + "\n");
    for (const std::string& path : kindstree::paths()) {
      EXPECT_EQ(exchange(client, std::string(letter) + " " + path + "\n"), usual)
          << letter << " " << path;
    }
  }
}
}  // namespace
