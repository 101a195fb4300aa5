/*
 * Unpacks received keypad data into plain structs: a display message field by field, and an event
 * body by stepping over two paths to three words.
 */
#include "KeypadReader.h"

#include "DisplayMsg.h"

namespace {

// A missing field becomes -1, which keeps it apart from a real 0.
long number(DisplayMsg& msg, int (DisplayMsg::*get)(uint32_t&, unsigned) const) {
  uint32_t value = 0;
  return (msg.*get)(value, 0) ? static_cast<long>(value) : -1;
}

// Steps over a PATH at offset; false when it runs past the end.
bool skipPath(const Bytes& body, size_t& offset) {
  if (offset >= body.size()) return false;
  // The first byte counts the bytes after it: {2, 1, 1} moves offset from 0 to 3.
  offset += 1 + body[offset];
  return offset <= body.size();
}

// Low byte first: 34 12 gives 0x1234. The caller checks the bounds.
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
  // Checked before any write, so a short body leaves out untouched.
  if (!skipPath(body, offset) || !skipPath(body, offset) || offset + 6 > body.size()) return false;
  out.id = u16At(body, offset);
  out.word1 = u16At(body, offset + 2);
  out.word2 = u16At(body, offset + 4);
  return true;
}
