// The message that flows into the state machines.
#pragma once

#include <map>
#include <string>

struct Msg {
  // The framework's own events; every other id is a bus, proxy or group event.
  enum { START = -1, ENTER = -2, EXIT = -3 };

  Msg() = default;
  Msg(int eventId, int data1, int data2) : event(eventId), d1(data1), d2(data2) {}

  int event = 0;
  int d1 = 0;
  int d2 = 0;
  std::string sData;
  std::map<std::string, std::string> params;
};
