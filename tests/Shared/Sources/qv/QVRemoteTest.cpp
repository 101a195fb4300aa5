/*
 * Checks variables that mirror a value on another bus device, with the bus replaced by a recorder.
 * A set from the local side goes out as a request through the installed I/O object, and the answer
 * arrives as a byte set on the same variable, which stores it and tells the observers without
 * sending anything. Until a value is accepted or answered, the variable counts as having none, and
 * reads through get(value) and checkGet() fail. The recorder's result fields let a test play a bus
 * that refuses or stays busy.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RemoteVariableIo.h"
#include "QVObservable.h"
#include "QVObserver.h"
#include "QVPath.h"
#include "QVRemote.h"
#include "QvTestSupport.h"

namespace {

// Records every request of the remote variables. A Set also records the
// value the local variable holds at that moment, which is what the real bus
// I/O sends.
class RecordingIo : public RemoteVariableIo {
 public:
  struct Call {
    std::string op;
    std::string remote;
    std::string local;
    unsigned port = 0;
    std::string address;
    unsigned ack = 0;
    bool withData = false;
    std::string localValue;
  };

  int Set(const QVPathPair& paths, unsigned char port, const unsigned char address[3],
          unsigned char ack, const unsigned char* data, unsigned short length) override {
    Call call = request("Set", paths, port, address);
    call.ack = ack;
    // The remote variables are expected to pass no data of their own; the I/O reads the value from
    // the local variable, so that must be up to date before this call.
    call.withData = data != nullptr || length != 0;
    // Stays null for tests that use a variable without observed(), and localValue is then left
    // empty.
    if (local != nullptr) {
      std::ostringstream os;
      local->print(os);
      call.localValue = os.str();
    }
    calls.push_back(call);
    return setResult;
  }
  int Get(const QVPathPair& paths, unsigned char port, const unsigned char address[3]) override {
    calls.push_back(request("Get", paths, port, address));
    return getResult;
  }
  int WaitIdle(const PATH& path) override {
    Call call;
    call.op = "WaitIdle";
    call.local = QVPath(path).str();
    calls.push_back(call);
    return waitIdleResult;
  }

  std::vector<std::string> ops() const {
    std::vector<std::string> result;
    for (const Call& call : calls) result.push_back(call.op);
    return result;
  }

  std::vector<Call> calls;
  // The results have opposite senses: 0 from Set means accepted and anything else refused, while
  // WaitIdle gives 1 for an idle path and 0 for a transfer still pending.
  int setResult = 0;
  int getResult = 0;
  int waitIdleResult = 1;
  QVBase* local = nullptr;

 private:
  // Turns paths and address into text at once, because the pair holds only pointers and the
  // recorded calls are examined after the request has returned.
  static Call request(const char* op, const QVPathPair& paths, unsigned char port,
                      const unsigned char address[3]) {
    Call call;
    call.op = op;
    call.remote = QVPath(*paths.remote).str();
    call.local = QVPath(*paths.local).str();
    call.port = port;
    call.address = std::to_string(address[0]) + ":" + std::to_string(address[1]) + ":" +
                   std::to_string(address[2]);
    return call;
  }
};

const unsigned char kDevice[3] = {126, 2, 7};

// Records what observers are told: the integer or text they could read, or
// "error".
class RecordingObserver : public QVObserver {
 public:
  RecordingObserver() : QVObserver("recorder") {}
  void notify(QVBase& variable) override {
    // A remote variable can notify while it has no readable value, so its state is checked before
    // any read.
    if (variable.err() != 0 || variable.checkGet() != 0) {
      seen.push_back("error");
    } else if (variable.type() == QVTypeInteger) {
      int value = 0;
      variable.get(value);
      seen.push_back(std::to_string(value));
    } else {
      std::string value;
      variable.get(value);
      seen.push_back(value);
    }
  }
  std::vector<std::string> seen;
};

// Installs the recorder before each test body and takes it out afterwards. Variables created in
// the body are gone by then, so they find an I/O object for their whole life.
class QVRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override { QVIo_install(&io); }
  void TearDown() override { QVIo_install(nullptr); }

  // Local path 10.5 stands for 3.1.4 on the device. The range is 0 to 1000, and the last argument
  // is what turns up as ack in a recorded Set.
  QVRemoteInteger* newInteger(int value, bool keepValue, int flags = 0, int nBytes = 2) {
    return new QVRemoteInteger(QVPath("10.5"), QVPath("3.1.4"), kDevice, value, nBytes, keepValue,
                               flags, "remote volume", 0, 1000, 1);
  }

  // The variable as the tree holds it: observable, as a first-level node.
  std::unique_ptr<QVObservable> observed(QVBase* variable) {
    std::unique_ptr<QVObservable> observable(new QVObservable(variable));
    observable->init(*observable);
    // The recorder prints the variable wrapped last, so a second call in one test redirects
    // localValue to the new one.
    io.local = variable;
    return observable;
  }

  RecordingIo io;
};

}  // namespace

TEST_F(QVRemoteTest, NewIntegerHasNoValueUntilTheDeviceAnswers) {
  auto remote = observed(newInteger(9, false));
  int value = 42;
  // The initial 9 is not handed out: the read fails and leaves the caller's 42 alone.
  EXPECT_EQ(remote->get(value), -1);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(remote->checkGet(), -1);

  RecordingObserver observer;
  remote->subscribe(observer, false);
  ASSERT_EQ(io.calls.size(), 1u);
  EXPECT_EQ(io.calls[0].op, "Get");
  EXPECT_EQ(io.calls[0].remote, "3.1.4");
  EXPECT_EQ(io.calls[0].local, "10.5");
  EXPECT_EQ(io.calls[0].port, 254u);
  EXPECT_EQ(io.calls[0].address, "126:2:7");
  EXPECT_TRUE(observer.seen.empty());

  // The low byte comes first: 0x12 * 256 + 0x34 = 0x1234, which is the 4660 the observer reads.
  unsigned char answer[2] = {0x34, 0x12};
  EXPECT_EQ(remote->set(answer, 2, 0), 0);
  EXPECT_EQ(remote->get(value), 0);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(observer.seen, std::vector<std::string>{"4660"});
  // The same answer again is still news to the observers.
  EXPECT_EQ(remote->set(answer, 2, 0), 0);
  EXPECT_EQ(observer.seen.size(), 2u);
  // Still only the Get from subscribing: storing an answer must not send it back to the device.
  EXPECT_EQ(io.calls.size(), 1u);
  remote->unsubscribe(observer);
}

TEST_F(QVRemoteTest, BlockedSubscriptionAsksNothing) {
  auto remote = observed(newInteger(9, false));
  RecordingObserver observer;
  remote->subscribe(observer, true);
  EXPECT_TRUE(io.calls.empty());
  remote->unsubscribe(observer);
}

TEST_F(QVRemoteTest, UnchangedSetIsSentUntilTheDeviceHasAValue) {
  auto remote = observed(newInteger(9, false));
  RecordingObserver observer;
  remote->subscribe(observer, true);

  // 9 equals the initial value, but the device never confirmed it, so it is sent all the same.
  // Once that was accepted, the same set again returns 1 and sends nothing.
  EXPECT_EQ(remote->set(9, true), 0);
  ASSERT_EQ(io.calls.size(), 1u);
  EXPECT_EQ(io.calls[0].op, "Set");
  EXPECT_EQ(io.calls[0].remote, "3.1.4");
  EXPECT_EQ(io.calls[0].local, "10.5");
  EXPECT_EQ(io.calls[0].ack, 1u);
  EXPECT_FALSE(io.calls[0].withData);
  EXPECT_EQ(observer.seen, std::vector<std::string>{"9"});

  EXPECT_EQ(remote->set(9, true), 1);
  EXPECT_EQ(io.calls.size(), 1u);

  // A new value is stored before the bus I/O reads it for sending.
  EXPECT_EQ(remote->set(12, true), 0);
  ASSERT_EQ(io.calls.size(), 2u);
  EXPECT_EQ(io.calls[1].localValue, "= 12 ( min:0, max:1000 )");
  // Above the maximum of 1000, so it is refused before any request is made.
  EXPECT_EQ(remote->set(5000, true), -1);
  EXPECT_EQ(io.calls.size(), 2u);
  remote->unsubscribe(observer);
}

TEST_F(QVRemoteTest, SetRefusedByTheBusKeepsThePreviousState) {
  auto remote = observed(newInteger(9, false));
  RecordingObserver observer;
  remote->subscribe(observer, true);
  io.setResult = 1;
  // The new value is already stored when the bus refuses it, so the set has to undo both the value
  // and its validity. Here that means going back to having no value, with observers told nothing.
  EXPECT_EQ(remote->set(12, true), -1);
  EXPECT_EQ(remote->checkGet(), -1);
  int value = 0;
  EXPECT_EQ(remote->get(value), -1);
  EXPECT_TRUE(observer.seen.empty());

  // Once the device confirmed a value, a refused change leaves that value.
  unsigned char answer[1] = {30};
  remote->set(answer, 1, 0);
  EXPECT_EQ(remote->set(40, true), -1);
  EXPECT_EQ(remote->get(value), 0);
  EXPECT_EQ(value, 30);

  io.setResult = 0;
  EXPECT_EQ(remote->set(40, true), 0);
  EXPECT_EQ(remote->get(value), 0);
  EXPECT_EQ(value, 40);
  remote->unsubscribe(observer);
}

TEST_F(QVRemoteTest, ReadOnlyIntegerNeverSendsAndTouchAsks) {
  auto remote = observed(newInteger(9, true, QVLeaf::ReadOnly));
  // The second argument separates a local update, which is allowed on a read-only variable and
  // stays local, from a checked set, which is refused.
  EXPECT_EQ(remote->set(10, false), 0);
  EXPECT_EQ(remote->set(11, true), -1);
  EXPECT_TRUE(io.calls.empty());
  remote->touch();
  EXPECT_EQ(io.ops(), std::vector<std::string>{"Get"});

  auto writable = observed(newInteger(9, true));
  // Drops the Get of the read-only variable, so that the list shows what touching a writable one
  // does: it sends its value and does not ask.
  io.calls.clear();
  writable->touch();
  EXPECT_EQ(io.ops(), std::vector<std::string>{"Set"});
}

TEST_F(QVRemoteTest, KeepValueDecidesWhetherASubscriptionAsksAgain) {
  unsigned char answer[1] = {3};
  // Without keepValue, a new subscription discards the answer already held and asks the device
  // again, so the observer hears nothing yet.
  auto forgetting = observed(newInteger(0, false));
  forgetting->set(answer, 1, 0);
  RecordingObserver first;
  forgetting->subscribe(first, false);
  EXPECT_EQ(io.ops(), std::vector<std::string>{"Get"});
  EXPECT_TRUE(first.seen.empty());
  EXPECT_EQ(forgetting->checkGet(), -1);
  forgetting->unsubscribe(first);

  io.calls.clear();
  // With keepValue, the held answer serves the new observer at once and no request is made.
  auto keeping = observed(newInteger(0, true));
  keeping->set(answer, 1, 0);
  RecordingObserver second;
  keeping->subscribe(second, false);
  EXPECT_TRUE(io.calls.empty());
  EXPECT_EQ(second.seen, std::vector<std::string>{"3"});
  keeping->unsubscribe(second);
}

TEST_F(QVRemoteTest, InvalidateForgetsTheValue) {
  // Even a variable that keeps its value across subscriptions loses it here.
  auto remote = observed(newInteger(0, true));
  unsigned char answer[1] = {3};
  remote->set(answer, 1, 0);
  EXPECT_EQ(remote->checkGet(), 0);
  remote->invalidate();
  EXPECT_EQ(remote->checkGet(), -1);
}

// Lengths and offsets of byte access come from bus frames.
TEST_F(QVRemoteTest, IntegerByteAccessRefusesWhatDoesNotFit) {
  // Declared with 6 bytes, although the integer itself has 4. Writing 5 bytes is therefore
  // refused, while reads at offsets 4 and 5 are allowed and give 0.
  std::unique_ptr<QVRemoteInteger> remote(newInteger(0x0201, true, 0, 6));
  unsigned char bytes[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(remote->set(bytes, 1, 1), -1);
  EXPECT_EQ(remote->set(bytes, 5, 0), -1);
  EXPECT_EQ(remote->checkGet(), -1);

  char out[2] = {9, 9};
  // Two bytes at once are refused, and offset 6 lies just past the declared size; both return a
  // count of 0.
  EXPECT_EQ(remote->get(out, 2, 0), 0u);
  EXPECT_EQ(remote->get(out, 1, 6), 0u);
  // The value is read without a device answer; bytes past four are 0.
  EXPECT_EQ(remote->get(out, 1, 1), 1u);
  // 0x0201 has 1 in its low byte and 2 in the next, so offset 1 gives 2.
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(remote->get(out, 1, 5), 1u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(remote->size(), 6u);
  EXPECT_EQ(remote->type(), QVTypeInteger);
}

TEST_F(QVRemoteTest, StringByteSetTakesTheTextUpToItsTerminator) {
  struct Case {
    std::vector<unsigned char> bytes;
    std::string text;
  };
  // The last byte is taken as the terminator whatever it holds, so "abc" without a zero loses its
  // c and a lone 'x' gives an empty text. An earlier zero ends the text there.
  const std::vector<Case> cases = {
      {{'a', 'b', 'c', 0}, "abc"},
      {{'a', 'b', 'c'}, "ab"},
      {{'a', 0, 'c', 'd'}, "a"},
      {{'x'}, ""},
  };
  for (const Case& c : cases) {
    QVRemoteString remote(QVPath("10.6"), QVPath("1.1"), kDevice, 20, true, 0, "title", 0);
    // An exact-size copy: nothing past it may be read, and it stays as given.
    std::vector<unsigned char> data(c.bytes);
    EXPECT_EQ(remote.set(data.data(), static_cast<unsigned>(data.size()), 0), 0);
    EXPECT_EQ(data, c.bytes);
    std::string value;
    EXPECT_EQ(remote.get(value), 0);
    EXPECT_EQ(value, c.text);
  }
  QVRemoteString remote(QVPath("10.6"), QVPath("1.1"), kDevice, 20, true, 0, "title", 0);
  unsigned char text[2] = {'a', 0};
  EXPECT_EQ(remote.set(text, 2, 1), -1);
  EXPECT_EQ(remote.checkGet(), -1);
  // A zero length is accepted and counts as an answer, so the variable then has a value. The set
  // at offset 1 above was refused and left it without one.
  EXPECT_EQ(remote.set(text, 0, 0), 0);
  EXPECT_EQ(remote.checkGet(), 0);
}

TEST_F(QVRemoteTest, StringSetWaitsForThePathAndSends) {
  auto remote = observed(
      new QVRemoteString(QVPath("10.6"), QVPath("1.1"), kDevice, 20, true, 0, "title", 0));
  EXPECT_EQ(remote->set(std::string("news"), true), 0);
  // The wait is made on the local path and has to come before the Set, so that a pending transfer
  // is noticed while the old text is still in place.
  ASSERT_EQ(io.ops(), (std::vector<std::string>{"WaitIdle", "Set"}));
  EXPECT_EQ(io.calls[0].local, "10.6");
  EXPECT_EQ(io.calls[1].ack, 0u);
  EXPECT_EQ(io.calls[1].localValue, "= \"news\", nBytes = 20");
  std::string value;
  EXPECT_EQ(remote->get(value), 0);
  EXPECT_EQ(value, "news");

  // A transfer still pending after the wait: nothing changes.
  io.calls.clear();
  io.waitIdleResult = 0;
  EXPECT_EQ(remote->set(std::string("later"), true), -1);
  EXPECT_EQ(io.ops(), std::vector<std::string>{"WaitIdle"});
  remote->get(value);
  EXPECT_EQ(value, "news");

  // Refused by the bus I/O at once: the text and its validity stay.
  io.waitIdleResult = 1;
  // Any result other than 0 counts as refused, not just 1.
  io.setResult = 255;
  EXPECT_EQ(remote->set(std::string("lost"), true), -1);
  EXPECT_EQ(remote->get(value), 0);
  EXPECT_EQ(value, "news");
}

TEST_F(QVRemoteTest, BlobEncodesBytesWithoutSending) {
  auto remote = observed(new QVRemoteBlob(QVPath("10.200"), QVPath("1.1"), kDevice, 37, false, 0,
                                          "remote display writer", 1));
  // Two bytes are kept as hex text of four characters, but size() and the byte reads count the
  // decoded bytes, hence 2.
  unsigned char bytes[2] = {0x0A, 0xFF};
  EXPECT_EQ(remote->set(bytes, 2, 0), 0);
  EXPECT_TRUE(io.calls.empty());
  EXPECT_EQ(remote->size(), 2u);
  EXPECT_EQ(remote->type(), QVTypeString);

  char out[8] = {};
  EXPECT_EQ(remote->get(out, 8, 0), 2u);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x0A);
  EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xFF);
  // At most what remains after the offset, never more than asked for.
  EXPECT_EQ(remote->get(out, 8, 1), 1u);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xFF);
  EXPECT_EQ(remote->get(out, 1, 0), 1u);
  // Offset 2 is the end of the data, so nothing remains to be copied.
  EXPECT_EQ(remote->get(out, 8, 2), 0u);

  // Filled from bytes, the blob still has no value of the device's.
  std::string text;
  EXPECT_EQ(remote->get(text), -1);
  EXPECT_EQ(remote->checkGet(), -1);
  // Set as text, the blob behaves like a string: it waits for the path, sends, and has a value
  // once the request is accepted.
  EXPECT_EQ(remote->set(std::string("0aff01"), true), 0);
  EXPECT_EQ(remote->get(text), 0);
  EXPECT_EQ(text, "0aff01");
  EXPECT_EQ(io.ops(), (std::vector<std::string>{"WaitIdle", "Set"}));

  // Unlike the string, the blob refuses an empty byte set; an offset other than 0 is refused as
  // well.
  EXPECT_EQ(remote->set(bytes, 0, 0), -1);
  EXPECT_EQ(remote->set(bytes, 2, 1), -1);
}

TEST_F(QVRemoteTest, LogsItsRequests) {
  // Created before the variable, because the constructor already logs the first of the expected
  // lines.
  CqvCapture capture;
  std::unique_ptr<QVRemoteInteger> remote(newInteger(1, false));
  remote->set(2, false);
  remote->touch();
  std::vector<std::string> expected = {"QVRemoteInteger::QVRemoteInteger(remote volume)",
                                       "QVRemoteInteger::set(2, 0)", "QVRemote::touch()"};
  EXPECT_EQ(capture.lines(), expected);
}
