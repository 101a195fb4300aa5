#include "QuilDisplay.h"

#include <cstring>

namespace {

uint8_t textBuffer[QUIL_DISPLAY_BUFFER_SIZE];
// Wide enough for every length the buffer can hold.
uint16_t displayLength;

constexpr uint16_t kTextStart = 3;
constexpr uint16_t kLastBlockByte = QUIL_DISPLAY_BLOCK_SIZE - 1;

// The last byte a block of this kind always carries.
uint16_t minimumLastByte(uint8_t kind) { return (kind & 0xF0) == 0x50 ? 9 : kTextStart; }

}  // namespace

uint8_t* QUILDISPLAY_TextBuffer() { return textBuffer; }

uint8_t QUILDISPLAY_TextSet(QuilHandler* cursor, const uint8_t* data) {
  uint16_t offset = cursor->DataOffset;
  uint16_t length = cursor->segmentLength;
  if (offset > QUIL_DISPLAY_BUFFER_SIZE || length > QUIL_DISPLAY_BUFFER_SIZE - offset) return QUIL_FAILED;
  if (length > 0) std::memcpy(textBuffer + offset, data, length);
  displayLength = static_cast<uint16_t>(offset + length);
  return QUIL_OK;
}

uint16_t QUILDISPLAY_TextSize(QuilHandler*) { return displayLength; }

void QUILDISPLAY_ResetText() { displayLength = 0; }

uint16_t QUILDISPLAY_BuildBlock(uint8_t* block, const char* text, uint8_t kind, uint16_t argument) {
  std::memset(block, 0, QUIL_DISPLAY_BLOCK_SIZE);
  block[0] = kind;
  block[1] = static_cast<uint8_t>(argument & 0xFF);
  block[2] = static_cast<uint8_t>(argument >> 8);
  uint16_t last = kTextStart;
  if (text != nullptr) {
    // Never past the text's NUL: the zeros already in the block stand for
    // whatever a short text lacks up to the minimum length.
    while (last < kLastBlockByte && text[last - kTextStart] != '\0') {
      block[last] = static_cast<uint8_t>(text[last - kTextStart]);
      ++last;
    }
  }
  uint16_t minimum = minimumLastByte(kind);
  if (last < minimum) last = minimum;
  block[kLastBlockByte] = 0;
  return static_cast<uint16_t>(last + 1);
}
