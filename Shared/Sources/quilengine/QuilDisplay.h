// Display texts for keypads. The display-text object (1.1) holds a block
// {kind, u16 argument low byte first, text with its terminating NUL}; the
// sender builds the block, writes it into that object and sends the object
// to the next target on every port.
#pragma once

#include <cstdint>

#include "QuilAddress.h"
#include "QuilObject.h"

constexpr uint16_t QUIL_DISPLAY_BUFFER_SIZE = 261;
constexpr uint16_t QUIL_DISPLAY_BLOCK_SIZE = 255;  // bytes 0..254; byte 254 is always 0

// The display-text object's buffer (QUIL_DISPLAY_BUFFER_SIZE bytes); its
// record names it as the buffer of a SetFunctVariableSize object whose set
// and size functions are the two below.
uint8_t* QUILDISPLAY_TextBuffer();
// Copies the segment to the buffer at DataOffset; the text then ends with
// it. A segment that does not fit the buffer is refused (255).
uint8_t QUILDISPLAY_TextSet(QuilHandler* cursor, const uint8_t* data);
// The current text length (0 at start).
uint16_t QUILDISPLAY_TextSize(QuilHandler* cursor);
void QUILDISPLAY_ResetText();

// Builds the block into QUIL_DISPLAY_BLOCK_SIZE bytes: the text up to and
// including its NUL, at least through byte 9 for kinds 0x50..0x5F and through
// byte 3 otherwise (zero bytes after the text), cut at byte 254. Returns the
// block length (at most 255). A null text counts as empty.
uint16_t QUILDISPLAY_BuildBlock(uint8_t* block, const char* text, uint8_t kind, uint16_t argument);

// Builds the block, writes it into object 1.1 and sends that object with an
// acknowledged SET (PATHs 1.1 and 1.1) to the next target on every port. A
// failing walk to 1.1 returns its result and sends nothing; a failing send
// reports error 54 and returns 255.
int QUILDISPLAY_SendText(const char* text, uint8_t kind, uint16_t argument);
// The same to target instead of the next target.
int QUILDISPLAY_SendTextTo(const char* text, uint8_t kind, uint16_t argument,
                           const QuilAddress* target);
