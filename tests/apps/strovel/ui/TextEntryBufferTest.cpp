// Editing a text with the keypad's keys: stepping a position through the
// alphabet, moving on, deleting, and the length limit.
#include <gtest/gtest.h>

#include <functional>

#include "TextEntryBuffer.h"

TEST(TextEntryBuffer, StepsThroughTheAlphabet) {
  const std::string& alphabet = TextEntryBuffer::alphabet();
  ASSERT_EQ(alphabet.size(), 92u);
  struct Case {
    const char* start;
    bool next;
    const char* result;
  };
  // The alphabet runs from "a" to the double quote and wraps at both ends; an empty text gains one
  // of these ends as its first character.
  const Case cases[] = {
      {"", true, "a"},
      {"", false, "\""},
      {"\"", true, "a"},
      {"a", false, "\""},
      {"x9", true, "x "},
      {"x ", true, "x@"},
      {"z", true, "A"},
      {"A", false, "z"},
      // A last character outside the alphabet steps to either end.
      {"x^", true, "xa"},
      {"x^", false, "x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + (c.next ? " next" : " prev"));
    TextEntryBuffer buffer(c.start);
    const int cursor = c.next ? buffer.nextChar() : buffer.prevChar();
    EXPECT_EQ(buffer.text(), c.result);
    // Stepping replaces the last character, so the cursor stays on its index: "x9" becomes "x "
    // with the cursor at 1.
    EXPECT_EQ(cursor, static_cast<int>(std::string(c.result).size()) - 1);
  }
}

TEST(TextEntryBuffer, AdvanceRepeatsTheCharacterAndStopsAtTheLimit) {
  TextEntryBuffer buffer("ab");
  EXPECT_EQ(buffer.advance(), 2);
  EXPECT_EQ(buffer.text(), "abb");
  // The repeated "b" is now the character at the cursor, so only the copy steps on to "c".
  buffer.nextChar();
  EXPECT_EQ(buffer.text(), "abc");

  // With no character to repeat, advancing adds nothing.
  TextEntryBuffer empty("");
  EXPECT_EQ(empty.advance(), 0);
  EXPECT_EQ(empty.text(), "");

  TextEntryBuffer limited("a");
  limited.setMaxLength(50);
  // Starting from one character, 49 calls fill the 50 places and the other 31 change nothing.
  for (int i = 0; i < 80; ++i) limited.advance();
  EXPECT_EQ(limited.cursor(), 49);
  EXPECT_EQ(limited.text().size(), 50u);

  TextEntryBuffer unlimited("a");
  for (int i = 0; i < 80; ++i) unlimited.advance();
  EXPECT_EQ(unlimited.text().size(), 81u);
}

TEST(TextEntryBuffer, BackspaceKeepsTheLastCharacter) {
  TextEntryBuffer buffer("abc");
  EXPECT_EQ(buffer.backspace(), 1);
  EXPECT_EQ(buffer.text(), "ab");
  buffer.nextChar();  // the character at the cursor steps on
  EXPECT_EQ(buffer.text(), "ac");
  EXPECT_EQ(buffer.backspace(), 0);
  EXPECT_EQ(buffer.text(), "a");
  // A single remaining character is not deleted, and the cursor stays at 0.
  EXPECT_EQ(buffer.backspace(), 0);
  EXPECT_EQ(buffer.text(), "a");

  // The source never had a limit set, so the 7 still there afterwards shows that assign takes over
  // the text alone.
  TextEntryBuffer copy("");
  copy.setMaxLength(7);
  copy.assign(buffer);
  EXPECT_EQ(copy.text(), "a");
  EXPECT_EQ(copy.maxLength(), 7u);
  // Unlike backspace, clear removes the last remaining character too.
  copy.clear();
  EXPECT_EQ(copy.text(), "");
  EXPECT_EQ(copy.maxLength(), 7u);
}
