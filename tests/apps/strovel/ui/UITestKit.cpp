/*
 * Drives a keypad UI from both ends and collects what comes out. A menu operation the UI calls on
 * FakeServices is logged, changes the session at once and queues its reply to the state machine
 * that carries the session's name. The reply takes effect when the machines next run, which press
 * and advanceTicks see to themselves. What the UI draws arrives as frames on the port, and
 * readKeypad turns them into records.
 */
#include "UITestKit.h"

#include "DisplayMsg.h"
#include "KeypadReader.h"
#include "QuilMessage.h"
#include "StateMachineMgr.h"
#include "StreamerEvent.h"
#include "Timer.h"
#include "WireTestKit.h"

namespace {

// "text|flags" gives a row of that text whose kind follows from the flags.
MenuItem rowOf(unsigned id, const std::string& text) {
  // Without a bar, find gives npos and substr takes the whole string: "Radio" is plain text,
  // "Radio|x" is text "Radio" with flags "x".
  size_t bar = text.find('|');
  MenuItem row(id, text.substr(0, bar), nullptr);
  if (bar != std::string::npos) row.setFlags(text.substr(bar + 1));
  return row;
}

}  // namespace

std::vector<KeypadOutput> readKeypad(QuilPortHarness& port, int client, int firstWaitMs) {
  std::vector<KeypadOutput> all;
  // Only the first read waits firstWaitMs; after that an empty frame, a pause of 30 ms, ends the
  // collection.
  for (Bytes frame = port.readFrame(client, firstWaitMs); !frame.empty();
       frame = port.readFrame(client, 30)) {
    WireFrame wire = decodeFrame(frame.data(), frame.size());
    KeypadOutput out;
    if (wire.type == QUILMSG_EVENT) {
      EventWords words;
      if (!readEventBody(wire.body, words)) continue;
      out.isEvent = true;
      out.id = words.id;
      out.word1 = words.word1;
      out.word2 = words.word2;
      all.push_back(out);
      continue;
    }
    SetFields set = parseSetBody(wire.body);
    DisplayMsg msg(255, false);
    if (msg.decode(set.data.data(), static_cast<int>(set.data.size())) < 1) continue;
    const DisplayItem item = readDisplayItem(msg);
    out.screen = item.screen;
    out.field = item.field;
    out.line = item.line;
    out.byteValue = item.byteValue;
    out.text = item.text;
    out.attributes = item.attributes;
    all.push_back(out);
  }
  return all;
}

void FakeServices::reply(StreamSession& session, int event, int d1) {
  if (!replies) return;
  // The session's name must also name a registered machine, since the result of get is used
  // directly.
  theStateMachineMgr().get(session.name())->post(Msg(event, d1, 0));
}

void FakeServices::fillContext(StreamSession& session, const std::vector<std::string>& rows) {
  StreamContext& context = session.pushContext();
  // Row ids count from 1: rows[0] gets id 1.
  for (size_t i = 0; i < rows.size(); ++i)
    context.addStartChoice(rowOf(static_cast<unsigned>(i + 1), rows[i]), -1);
}

void FakeServices::getList(unsigned start, unsigned count, int, StreamSession& session) {
  record("getList " + std::to_string(start) + " " + std::to_string(count));
  session.currentContext().setStartChoice(start);
  reply(session, StreamerEvent::GetListStatus);
}

void FakeServices::goBack(unsigned levels, int, StreamSession& session) {
  record("goBack " + std::to_string(levels));
  session.popContext(1);
  reply(session, StreamerEvent::GoBackStatus);
}

void FakeServices::goHome(int, StreamSession& session) {
  record("goHome");
  if (homeFails) {
    reply(session, StreamerEvent::GoHomeStatus, MenuReply_Failed);
    return;
  }
  session.clear();
  reply(session, StreamerEvent::GoHomeStatus);
}

StreamSession& FakeServices::nowPlayingSession() {
  if (nowPlaying.atTop()) nowPlaying.clear();
  return nowPlaying;
}

void FakeServices::selectItem(int n, int, StreamSession& session) {
  record("selectItem " + std::to_string(n));
  // A negative n casts to a huge unsigned and so fails the range check too. Out of range, no level
  // opens, yet the same reply goes out.
  if (static_cast<unsigned>(n) < session.currentContext().size()) {
    session.currentContext().selectedItem(static_cast<unsigned>(n));
    session.pushContext();
  }
  reply(session, StreamerEvent::SelectItemStatus);
}

void FakeServices::setUserText(unsigned index, const std::string& text, StreamSession&) {
  record("setUserText " + std::to_string(index));
  // Texts may come in any order: index 2 first gives three entries, the first two empty.
  if (userText.size() <= index) userText.resize(index + 1);
  userText[index] = text;
}

std::string FakeServices::getUserText(unsigned index, StreamSession&) {
  auto found = storedText.find(index);
  return found == storedText.end() ? std::string() : found->second;
}

void FakeServices::linesPerPage(unsigned lines, int, StreamSession& session) {
  record("linesPerPage " + std::to_string(lines));
  session.setLinesPerPage(lines);
}

void runMachines() {
  // Replies posted while a machine runs are handled in the next pass.
  for (int pass = 0; pass < 4; ++pass) theStateMachineMgr().processEvents();
}

void advanceTicks(int ticks) {
  for (int i = 0; i < ticks; ++i) {
    TIMER_Tick();
    TIMER_MainTimerUpdate();
    // At 10 ms a tick the machines run every 500 ms; the call after the loop handles what the last
    // ticks queued.
    if (i % 50 == 49) runMachines();
  }
  runMachines();
}

void press(UI& ui, int event, int d1, int d2) {
  ui.post(Msg(event, d1, d2));
  runMachines();
}
