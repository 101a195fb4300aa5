#include "UpdateStatus.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

// Percentages of a section whose work has started, and of one done.
constexpr int kStarted = 1;
constexpr int kDone = 100;

UpdateStatus status;

bool isSection(int value) { return value >= 0 && value < STATUS_MAX_SECTIONS; }

// Work on a section starts: the selector moves only to a section the record
// tracks, and the selected entry shows that work has started.
void start(int& selector, int (&percent)[STATUS_MAX_SECTIONS], int value) {
  if (isSection(value)) selector = value;
  percent[selector] = kStarted;
}

// Sections beyond the image's count are neither erased nor programmed.
void markAbsentFrom(int firstAbsent) {
  for (int i = firstAbsent; i < STATUS_MAX_SECTIONS; ++i) {
    status.erase[i] = STATUS_SECTION_ABSENT;
    status.program[i] = STATUS_SECTION_ABSENT;
  }
}

void applySectionCount(int count) {
  if (count < 0 || count > STATUS_MAX_SECTIONS) return;
  status.sections = count;
  if (count == 1 || count == 2) markAbsentFrom(count);
}

bool isPercentReport(int type) {
  return type == STATUS_CRC_PERCENT || type == STATUS_ERASE_PERCENT ||
         type == STATUS_PROGRAM_PERCENT;
}

// The text of the current error as a JSON string; a code the table does not
// have gives an empty text rather than a read past the table.
std::string errorText() {
  const char* text = "";
  if (status.errorTexts != nullptr && status.error >= 0 && status.error < STATUS_ERROR_TEXT_COUNT &&
      status.errorTexts[status.error] != nullptr) {
    text = status.errorTexts[status.error];
  }
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void STATUS_Init(bool jsonOut, int controller, int zone, int keypad, int prodId,
                 const char* const* errorTexts) {
  if (jsonOut) status.jsonOut = true;
  status.devId[0] = controller;
  status.devId[1] = zone;
  status.devId[2] = keypad;
  status.prodId = prodId;
  status.errorTexts = errorTexts;
  status.crcSel = status.eraseSel = status.programSel = 0;
  status.error = 0;
  for (int i = 0; i < STATUS_MAX_SECTIONS; ++i) {
    status.crc[i] = status.erase[i] = status.program[i] = 0;
  }
}

void STATUS_Event(int type, int value) {
  switch (type) {
    case STATUS_NO_EVENT: return;
    case STATUS_SECTION_COUNT: applySectionCount(value); break;
    case STATUS_CRC_START: start(status.crcSel, status.crc, value); break;
    case STATUS_CRC_PERCENT: status.crc[status.crcSel] = value; break;
    case STATUS_CRC_DONE: status.crc[status.crcSel] = kDone; break;
    case STATUS_ERASE_START: start(status.eraseSel, status.erase, value); break;
    case STATUS_ERASE_PERCENT: status.erase[status.eraseSel] = value; break;
    case STATUS_ERASE_DONE: status.erase[status.eraseSel] = kDone; break;
    case STATUS_PROGRAM_START: start(status.programSel, status.program, value); break;
    case STATUS_PROGRAM_PERCENT: status.program[status.programSel] = value; break;
    case STATUS_PROGRAM_DONE: status.program[status.programSel] = kDone; break;
    case STATUS_ERROR: status.error = value; break;
    default: break;  // STATUS_REFRESH and unknown types change nothing
  }
  STATUS_PrintJson(type, value);
}

void STATUS_NewAttempt() {
  status.eraseSel = status.programSel = 0;
  status.error = 0;
  for (int i = 0; i < STATUS_MAX_SECTIONS; ++i) {
    if (status.erase[i] != STATUS_SECTION_ABSENT) status.erase[i] = 0;
    if (status.program[i] != STATUS_SECTION_ABSENT) status.program[i] = 0;
  }
  ++status.attempts;
}

bool STATUS_IsDuplicate(int type, int value) {
  if (!isPercentReport(type)) return false;
  if (value == status.lastPercent) return true;
  status.lastPercent = value;
  return false;
}

void STATUS_PrintJson(int type, int value) {
  // The repeat filter runs first so that it follows every report, printed or not.
  if (STATUS_IsDuplicate(type, value) || !status.jsonOut) return;
  std::fputs(STATUS_JsonLine().c_str(), stdout);
  std::fflush(stdout);
}

std::string STATUS_JsonLine() {
  char buffer[128];
  std::string line = "{\"status\": {";
  std::snprintf(buffer, sizeof buffer, "\"devId\": \"%d:%d:%d\",", status.devId[0], status.devId[1],
                status.devId[2]);
  line += buffer;
  std::snprintf(buffer, sizeof buffer, "\"prodId\": %d,\"attempts\": %d,\"error\": %d,",
                status.prodId, status.attempts, status.error);
  line += buffer;
  line += "\"errorStr\": " + errorText() + ",";
  line += "\"sections\": [";
  for (int i = 0; i < status.sections; ++i) {
    if (i > 0) line += ",";
    std::snprintf(buffer, sizeof buffer, "{\"id\": %d,\"crc\": %d,\"erase\": %d,\"program\": %d }",
                  i + 1, status.crc[i], status.erase[i], status.program[i]);
    line += buffer;
  }
  line += "]}}\n";
  return line;
}

const UpdateStatus& STATUS_Get() { return status; }

void STATUS_Reset() { status = UpdateStatus{}; }
