// The editing model of one text typed on a keypad: the text, the position
// being edited and the character there as an index into a fixed alphabet,
// which the plus and minus keys step through.
#pragma once

#include <string>

class TextEntryBuffer {
 public:
  // The characters a position cycles through: a-z, A-Z, 0-9, a blank and 29
  // signs.
  static const std::string& alphabet();

  explicit TextEntryBuffer(const char* text);

  // Empties the text; the maximum length stays.
  void clear();
  // Takes the other buffer's text and moves to its last character.
  void assign(const TextEntryBuffer& other);

  void setMaxLength(unsigned maxLength) { maxLength_ = maxLength; }
  unsigned maxLength() const { return maxLength_; }
  int cursor() const { return cursor_; }
  const std::string& text() const { return text_; }

  // Each returns the new cursor.
  int nextChar();
  int prevChar();
  // Moves on to a new position that repeats the character left behind; a
  // maximum length of 0 does not limit it.
  int advance();
  int backspace();

 private:
  void moveToEnd();
  static int indexOf(char c);

  std::string text_;
  int cursor_ = 0;
  unsigned maxLength_ = 0;
  int alphabetIndex_ = 0;
};
