// The streaming module's answers on its SPI device and what modvane reads
// from them: the answer is the bytes up to the end mark 0xFF; a short-read
// answer carries its two data bytes at offsets 2 and 3, a long-read answer
// its data from offset 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint8_t MODULE_ANSWER_END = 0xFF;
// The answer buffer; the last byte stays 0, so at most 63 bytes are stored.
constexpr size_t MODULE_ANSWER_BUFFER_SIZE = 64;
constexpr size_t MODULE_ANSWER_MAX_BYTES = MODULE_ANSWER_BUFFER_SIZE - 1;
constexpr size_t MODULE_ANSWER_SHORT_DATA = 2;
constexpr size_t MODULE_ANSWER_LONG_DATA = 4;

// Results of reading an answer: the report codes of no answer and overflow.
enum ModuleAnswerResult : int {
  MODULE_ANSWER_OK = 0,
  MODULE_ANSWER_NONE = 11,
  MODULE_ANSWER_OVERFLOW = 12,
};

class ModuleAnswer {
 public:
  void clear();
  // Stores one byte; false when the buffer is full (nothing stored).
  bool append(uint8_t byte);
  size_t length() const { return length_; }
  // 0 for a byte that was not stored.
  uint8_t at(size_t offset) const { return offset < length_ ? bytes_[offset] : 0; }
  uint8_t data0() const { return at(MODULE_ANSWER_SHORT_DATA); }
  uint8_t data1() const { return at(MODULE_ANSWER_SHORT_DATA + 1); }
  // The long-read data as text, up to its first 0 byte.
  std::string text() const;

 private:
  uint8_t bytes_[MODULE_ANSWER_BUFFER_SIZE] = {};
  size_t length_ = 0;
};

// "ok", "timeout", "buffer full" or "return unknown".
const char* statusReadErrorText(int result);

// Device Status byte 0 values of a module that runs its boot loader: blank
// and '#'.
bool isBootLoaderMode(uint8_t status);

// HCR Status: byte 0 0x21 with 0x20 is done, 0x21 with another value a
// download error with that code, 0x22 progress in per cent.
constexpr uint8_t HCR_STATUS_RESULT = 0x21;
constexpr uint8_t HCR_STATUS_PROGRESS = 0x22;
constexpr uint8_t HCR_RESULT_DONE = 0x20;
constexpr int HCR_PERCENT_DONE = 100;

struct HcrStatus {
  enum Kind { Done, Error, Progress, Other };
  Kind kind;
  uint8_t value;  // byte 1: the error code, the percentage or whatever came
};
HcrStatus decodeHcrStatus(const ModuleAnswer& answer);

// The text and the internal error (ModvaneError) of a download error code.
const char* downloadErrorText(int code);
int downloadError(int code);
