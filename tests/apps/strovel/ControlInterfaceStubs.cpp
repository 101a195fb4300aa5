/*
 * Answers each control call by appending a text line to one shared list, so a test can compare the
 * calls and their order. Writes go through record() and reads through recordRead(), and both build
 * the line with describe(). Nothing here empties the list, so lines stay until a caller clears it
 * through the returned reference.
 */
#include "ControlInterfaceStubs.h"

#include <cstdio>

#include "ControlInterfaces.h"
#include "QVPath.h"

namespace {
std::string describe(const char* function, const QuilHandler* cursor, uint16_t length,
                     const uint8_t* data) {
  std::string line = function;
  line += " " + QVPath(cursor->path).str() + " @" + std::to_string(cursor->DataOffset) + " #" +
          std::to_string(length);
  if (data != nullptr) {
    line += " ";
    // Two digits per byte without separators: 01 and 0a become "010a".
    for (uint16_t i = 0; i < length; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof(hex), "%02x", data[i]);
      line += hex;
    }
  }
  return line;
}

uint8_t record(const char* function, const QuilHandler* cursor, const uint8_t* data) {
  controlCalls().push_back(describe(function, cursor, cursor->segmentLength, data));
  return 0;
}

// Logs the cursor's length, where record() logs segmentLength, and sets just the first output
// byte, so a flag or list size reads as 1 there.
uint8_t recordRead(const char* function, QuilHandler* cursor, uint8_t* out) {
  controlCalls().push_back(describe(function, cursor, cursor->length, nullptr));
  out[0] = 1;
  return 0;
}

// A handler record that is told apart by its address only.
void stubOpen(QuilHandler*, uint16_t) {}
}  // namespace

std::vector<std::string>& controlCalls() {
  static std::vector<std::string> calls;
  return calls;
}

// Only the first entry is callable; the others are null.
const QuilObjectHandlers QVInterfaceHandlers = {stubOpen, nullptr, nullptr, nullptr, nullptr,
                                                nullptr,  nullptr, nullptr, nullptr, nullptr,
                                                nullptr,  nullptr, nullptr, nullptr, nullptr,
                                                nullptr,  nullptr};

uint8_t QUILVAR_GetFlag(QuilHandler* cursor, uint8_t* out) {
  return recordRead("QUILVAR_GetFlag", cursor, out);
}
uint8_t QUILVAR_SetFlag(QuilHandler* cursor, const uint8_t* data) {
  return record("QUILVAR_SetFlag", cursor, data);
}
uint8_t QUILVAR_SetFilterCmd(QuilHandler* cursor, const uint8_t* data) {
  return record("QUILVAR_SetFilterCmd", cursor, data);
}
uint8_t QUILVAR_SetIndexFilter(QuilHandler* cursor, const uint8_t* data) {
  return record("QUILVAR_SetIndexFilter", cursor, data);
}
uint8_t PROJQUILVAR_GetListSize(QuilHandler* cursor, uint8_t* out) {
  return recordRead("PROJQUILVAR_GetListSize", cursor, out);
}
// Skips record() because the length is 16 whatever segmentLength holds; data must have 16 readable
// bytes.
uint8_t QUILVAR_SetListAndGo(QuilHandler* cursor, const uint8_t* data) {
  // The set function sees the object's whole 16-byte buffer.
  controlCalls().push_back(describe("QUILVAR_SetListAndGo", cursor, 16, data));
  return 0;
}
