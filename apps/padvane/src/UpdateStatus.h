// The one status record of a keypad update and its report: every change is
// applied through STATUS_Event and, when asked for, printed as one JSON line
// on standard output for the supervising script.
#pragma once

#include <string>

// The record tracks this many image sections; higher indexes move nothing.
constexpr int STATUS_MAX_SECTIONS = 3;
// Erase and program entry of a section the image does not have.
constexpr int STATUS_SECTION_ABSENT = -1;
// Entries of the error-text table given to STATUS_Init (codes 0..24).
constexpr int STATUS_ERROR_TEXT_COUNT = 25;

// Status event types (the first argument of STATUS_Event).
enum StatusEventType : int {
  STATUS_NO_EVENT = 0,         // nothing, no line
  STATUS_SECTION_COUNT = 1,    // value: sections in the image
  STATUS_CRC_START = 2,        // value: section
  STATUS_CRC_PERCENT = 3,      // value: percent
  STATUS_CRC_DONE = 4,         // value: section
  STATUS_ERASE_START = 5,      // value: section
  STATUS_ERASE_PERCENT = 6,    // value: percent
  STATUS_ERASE_DONE = 7,       // value: section
  STATUS_PROGRAM_START = 8,    // value: section
  STATUS_PROGRAM_PERCENT = 9,  // value: percent
  STATUS_PROGRAM_DONE = 10,    // value: section
  STATUS_REFRESH = 11,         // no change, a line is still printed
  STATUS_ERROR = 12,           // value: error code
};

struct UpdateStatus {
  int crc[STATUS_MAX_SECTIONS] = {0, 0, 0};      // percent per section
  int erase[STATUS_MAX_SECTIONS] = {0, 0, 0};    // percent, or STATUS_SECTION_ABSENT
  int program[STATUS_MAX_SECTIONS] = {0, 0, 0};  // percent, or STATUS_SECTION_ABSENT
  // Section that the next percentage of each kind applies to.
  int crcSel = 0;
  int eraseSel = 0;
  int programSel = 0;
  int error = 0;  // index into errorTexts
  bool jsonOut = false;
  int lastPercent = 0;       // last percentage of any kind, for the repeat filter
  int devId[3] = {0, 0, 0};  // controller, zone, keypad
  int prodId = 0;
  const char* const* errorTexts = nullptr;  // STATUS_ERROR_TEXT_COUNT texts
  int sections = STATUS_MAX_SECTIONS;       // sections listed in the JSON line
  int attempts = 1;
};

// Sets jsonOut when the flag is true (never clears it), stores the address,
// the product and the error-text table, and clears the selectors, the error
// and all percentages. sections, attempts and lastPercent are kept.
void STATUS_Init(bool jsonOut, int controller, int zone, int keypad, int prodId,
                 const char* const* errorTexts);
// Applies one status event and, for every type but STATUS_NO_EVENT, prints
// the JSON line unless the report is a repeated percentage.
void STATUS_Event(int type, int value);
// A new update attempt: erase and programming start over, the CRC results stay.
void STATUS_NewAttempt();
// Prints the JSON line and flushes standard output, unless jsonOut is off or
// the report repeats the last percentage.
void STATUS_PrintJson(int type, int value);
// True when a percentage report (types 3, 6, 9) repeats the last one; any
// other percentage becomes the last one. Other types are never repeats.
bool STATUS_IsDuplicate(int type, int value);

// The JSON line of the record as it stands, newline included.
std::string STATUS_JsonLine();
// The record, read-only.
const UpdateStatus& STATUS_Get();
// Back to the record a process starts with (for tests).
void STATUS_Reset();
