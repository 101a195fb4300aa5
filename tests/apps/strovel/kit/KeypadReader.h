// What a keypad reads from the frames strovel sends it: the first item of a
// display message and the id and words of a bus event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuilAddress.h"
#include "WireTestKit.h"

class DisplayMsg;
class QuilPortHarness;

// One display item; absent numbers read -1.
struct DisplayItem {
  long screen = -1, field = -1, line = -1, item = -1, instance = -1, byteValue = -1, wordValue = -1;
  std::string text;
  std::vector<unsigned> attributes;
};

DisplayItem readDisplayItem(DisplayMsg& msg);

struct EventWords {
  uint16_t id = 0, word1 = 0, word2 = 0;
};
// False for a body too short for its paths and three words.
bool readEventBody(const Bytes& body, EventWords& out);

// One frame a keypad received: a display SET with its items, or an event.
struct KeypadFrame {
  bool isEvent = false;
  QuilAddress target{};
  std::vector<DisplayItem> items;
  uint16_t id = 0, word1 = 0, word2 = 0;
};
// Every frame the client receives until none has come for 50 ms (the first
// may take 200 ms).
std::vector<KeypadFrame> readKeypadFrames(QuilPortHarness& port, int client);
