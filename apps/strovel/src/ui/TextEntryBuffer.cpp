/*
 * Edits a text one character at a time, stepping the last character through the alphabet, adding a
 * position or taking one away. The cursor stays on the last character, or at 0 for an empty text,
 * and alphabetIndex_ follows the character there.
 */
#include "TextEntryBuffer.h"

const std::string& TextEntryBuffer::alphabet() {
  static const std::string kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
      "@.!#$%&'*+,-/:;<=>?[]()_{}|~\"";
  return kAlphabet;
}

TextEntryBuffer::TextEntryBuffer(const char* text) : text_(text ? text : "") { moveToEnd(); }

int TextEntryBuffer::indexOf(char c) {
  size_t found = alphabet().find(c);
  return found == std::string::npos ? -1 : static_cast<int>(found);
}

void TextEntryBuffer::moveToEnd() {
  if (text_.empty()) {
    cursor_ = 0;
    alphabetIndex_ = 0;
    return;
  }
  cursor_ = static_cast<int>(text_.size()) - 1;
  alphabetIndex_ = indexOf(text_.back());
}

void TextEntryBuffer::clear() {
  text_.clear();
  cursor_ = 0;
  alphabetIndex_ = 0;
}

void TextEntryBuffer::assign(const TextEntryBuffer& other) {
  text_ = other.text_;
  moveToEnd();
}

int TextEntryBuffer::nextChar() {
  const int size = static_cast<int>(alphabet().size());
  if (text_.empty()) {
    alphabetIndex_ = 0;
    text_.push_back(alphabet()[0]);
    return cursor_;
  }
  // A character outside the alphabet (index -1) steps to its first one.
  alphabetIndex_ = (alphabetIndex_ + 1) % size;
  text_[cursor_] = alphabet()[alphabetIndex_];
  return cursor_;
}

int TextEntryBuffer::prevChar() {
  const int size = static_cast<int>(alphabet().size());
  if (text_.empty()) {
    alphabetIndex_ = size - 1;
    text_.push_back(alphabet()[alphabetIndex_]);
    return cursor_;
  }
  // A character outside the alphabet counts as its first one, so it wraps
  // to the last.
  if (alphabetIndex_ <= 0) alphabetIndex_ = size;
  --alphabetIndex_;
  text_[cursor_] = alphabet()[alphabetIndex_];
  return cursor_;
}

int TextEntryBuffer::advance() {
  if (text_.empty() && cursor_ == 0) return cursor_;
  const char left = text_[cursor_];
  // With a maximum of 0 the unsigned subtraction wraps to the largest value, so the cursor is not
  // limited. With a maximum of 3 it stops at index 2.
  if (static_cast<unsigned>(cursor_) < maxLength_ - 1) ++cursor_;
  if (static_cast<size_t>(cursor_) == text_.size()) text_.push_back(' ');
  // The fresh blank takes the character left behind, so alphabetIndex_ still fits and needs no
  // update.
  if (text_[cursor_] == ' ') text_[cursor_] = left;
  return cursor_;
}

int TextEntryBuffer::backspace() {
  // The first character cannot be removed here; only clear() or assigning an empty buffer empties
  // the text.
  if (cursor_ == 0) return cursor_;
  --cursor_;
  if (text_.size() > 1) text_.pop_back();
  alphabetIndex_ = indexOf(text_[cursor_]);
  return cursor_;
}
