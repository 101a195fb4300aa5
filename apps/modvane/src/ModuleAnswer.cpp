/*
 * Collects the bytes of one module answer and interprets them: as text, as an HCR status, or as a
 * download error. An answer is cleared, filled byte by byte and then decoded; a decoded error code
 * leads through one table to both its message and its internal error.
 */
#include "ModuleAnswer.h"

#include "ModvaneReport.h"

void ModuleAnswer::clear() {
  for (uint8_t& b : bytes_) b = 0;
  length_ = 0;
}

bool ModuleAnswer::append(uint8_t byte) {
  if (length_ >= MODULE_ANSWER_MAX_BYTES) return false;
  bytes_[length_++] = byte;
  return true;
}

std::string ModuleAnswer::text() const {
  std::string out;
  // An answer of four bytes or fewer gives an empty string, because the loop starts at offset 4
  // and stops at the stored length.
  for (size_t i = MODULE_ANSWER_LONG_DATA; i < length_ && bytes_[i] != 0; ++i)
    out += static_cast<char>(bytes_[i]);
  return out;
}

const char* statusReadErrorText(int result) {
  switch (result) {
    case MODULE_ANSWER_OK: return "ok";
    case MODULE_ANSWER_NONE: return "timeout";
    case MODULE_ANSWER_OVERFLOW: return "buffer full";
    default: return "return unknown";
  }
}

bool isBootLoaderMode(uint8_t status) { return status == 0x20 || status == 0x23; }

HcrStatus decodeHcrStatus(const ModuleAnswer& answer) {
  const uint8_t value = answer.data1();
  switch (answer.data0()) {
    // Byte 0 alone does not tell success from failure here: 0x21 0x20 is Done, while 0x21 0x25 is
    // Error with value 0x25, which the table below names "FileNot Found".
    case HCR_STATUS_RESULT:
      return {value == HCR_RESULT_DONE ? HcrStatus::Done : HcrStatus::Error, value};
    case HCR_STATUS_PROGRESS: return {HcrStatus::Progress, value};
    default: return {HcrStatus::Other, value};
  }
}

namespace {
struct DownloadErrorEntry {
  int code;
  const char* text;
  int error;
};
constexpr DownloadErrorEntry kDownloadErrors[] = {
    {0x21, "CRC error", MODVANE_ERR_DL_CRC},
    {0x22, "Decryption error", MODVANE_ERR_DL_DECRYPTION},
    {0x23, "No network connection", MODVANE_ERR_DL_NO_NETWORK},
    {0x24, "USB not present", MODVANE_ERR_DL_NO_USB},
    {0x25, "FileNot Found", MODVANE_ERR_DL_FILE_NOT_FOUND},
    {0x26, "Out of memory", MODVANE_ERR_DL_OUT_OF_MEMORY},
};
const DownloadErrorEntry* findDownloadError(int code) {
  for (const DownloadErrorEntry& entry : kDownloadErrors)
    if (entry.code == code) return &entry;
  return nullptr;
}
}  // namespace

const char* downloadErrorText(int code) {
  const DownloadErrorEntry* entry = findDownloadError(code);
  return entry ? entry->text : "Undefined";
}

int downloadError(int code) {
  const DownloadErrorEntry* entry = findDownloadError(code);
  return entry ? entry->error : MODVANE_ERR_DL_UNDEFINED;
}
