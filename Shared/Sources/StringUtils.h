// Small text helpers shared by the programs, among them the word wrap that
// cuts texts into keypad display lines. Texts are bytes; the wrap treats them
// as UTF-8 and counts widths in bytes.
#pragma once

#include <string>
#include <vector>

namespace StringUtils {

// In place: every byte through toupper (POSIX locale).
void toUpper(std::string& text);
// Erases every white-space byte, wherever it stands.
void removeWhitespace(std::string& text);
// Erases every occurrence of the character.
void removeChar(std::string& text, char c);

// Puts a blank after every separator that is not already followed by one,
// except a separator that ends the text.
void spaceAfter(const std::string& separator, std::string& text);
void spaceAfterCommas(std::string& text);

// Wraps the trimmed text into lines of at most width bytes and appends them
// to splitStrings, which must be empty; returns the number of lines.
// Word mode breaks at newlines and blanks and hyphenates words longer than a
// line; markup mode turns line ends into "<br>" and cuts hard at the width.
// Neither splits a UTF-8 character. Widths too small for one character are
// raised to the smallest that holds one (1 in markup mode, 2 in word mode for
// a byte and its hyphen), and a character wider than the width still gets a
// line of its own, so every text is wrapped without loss.
int splitString(std::string text, std::vector<std::string>& splitStrings, unsigned width, bool markup);

// The value of one hexadecimal digit (either case), or -1 for any other byte.
int hexDigitValue(char c);

// True for a byte below 0x80.
bool isAscii(unsigned char c);

// Start of the UTF-8 character at position: the nearest lead byte (0xC0 or
// greater) at or before it, or 0 when there is none.
unsigned charStart(const std::string& text, unsigned position);

}  // namespace StringUtils
