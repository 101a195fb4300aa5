/*
 * Turns the raw frames a client receives into the events and display items they carry.
 * readKeypadFrames pulls frames from the harness until one read times out, decodes each and
 * branches on its type: events go through readEventBody, anything else is parsed as a SET whose
 * data DisplayMsg decodes.
 */
#include "KeypadReader.h"

#include <gtest/gtest.h>

#include "DisplayMsg.h"
#include "QuilMessage.h"
#include "QuilPortHarness.h"

namespace {

// Reads through the getter at index 0; a getter that returns 0 gives -1, so a missing number
// differs from a real 0.
long number(DisplayMsg& msg, int (DisplayMsg::*get)(uint32_t&, unsigned) const) {
  uint32_t value = 0;
  return (msg.*get)(value, 0) ? static_cast<long>(value) : -1;
}

// Steps over a PATH at offset; false when it runs past the end.
bool skipPath(const Bytes& body, size_t& offset) {
  if (offset >= body.size()) return false;
  // The first byte counts the path bytes after it: {2, 6, 0} moves the offset from 0 to 3. Ending
  // exactly at the body's end is still valid.
  offset += 1 + body[offset];
  return offset <= body.size();
}

// Low byte first: ef 01 reads as 0x01ef, 495. The caller must have checked that both bytes exist.
uint16_t u16At(const Bytes& body, size_t offset) {
  return static_cast<uint16_t>(body[offset] | body[offset + 1] << 8);
}

}  // namespace

DisplayItem readDisplayItem(DisplayMsg& msg) {
  DisplayItem item;
  item.screen = number(msg, &DisplayMsg::getScreen);
  item.field = number(msg, &DisplayMsg::getField);
  item.line = number(msg, &DisplayMsg::getLine);
  item.item = number(msg, &DisplayMsg::getItem);
  item.instance = number(msg, &DisplayMsg::getInstance);
  item.byteValue = number(msg, &DisplayMsg::getByteValue);
  item.wordValue = number(msg, &DisplayMsg::getWordValue);
  msg.getText(item.text);
  for (unsigned bit = 0; bit < AttrBitSet::kBits; ++bit) {
    bool on = false;
    if (msg.getAttribute(bit, on) && on) item.attributes.push_back(bit);
  }
  return item;
}

bool readEventBody(const Bytes& body, EventWords& out) {
  size_t offset = 0;
  if (!skipPath(body, offset) || !skipPath(body, offset) || offset + 6 > body.size()) return false;
  out.id = u16At(body, offset);
  out.word1 = u16At(body, offset + 2);
  out.word2 = u16At(body, offset + 4);
  return true;
}

std::vector<KeypadFrame> readKeypadFrames(QuilPortHarness& port, int client) {
  std::vector<KeypadFrame> all;
  for (Bytes frame = port.readFrame(client, 200); !frame.empty();
       frame = port.readFrame(client, 50)) {
    WireFrame wire = decodeFrame(frame.data(), frame.size());
    KeypadFrame r;
    r.target = wire.target;
    if (wire.type == QUILMSG_EVENT) {
      EventWords words;
      if (!readEventBody(wire.body, words)) {
        ADD_FAILURE() << "short event";
        // A short event fails the test but is left out of the result, and reading goes on with the
        // next frame.
        continue;
      }
      r.isEvent = true;
      r.id = words.id;
      r.word1 = words.word1;
      r.word2 = words.word2;
    } else {
      SetFields set = parseSetBody(wire.body);
      DisplayMsg msg(255, false);
      int count = msg.decode(set.data.data(), static_cast<int>(set.data.size()));
      for (int i = 0; i < count; ++i) r.items.push_back(readDisplayItem(msg));
    }
    all.push_back(r);
  }
  return all;
}
