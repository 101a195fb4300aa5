#include "StringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Lines split(const std::string& text, unsigned width, bool markup) {
  Lines lines;
  int count = StringUtils::splitString(text, lines, width, markup);
  EXPECT_EQ(count, static_cast<int>(lines.size()));
  return lines;
}

struct SplitCase {
  const char* text;
  unsigned width;
  bool markup;
  Lines lines;
};

// "\xC3\xA9" is a two-byte character, "\xE2\x82\xAC" a three-byte one.
const SplitCase kSplitCases[] = {
    // Word mode: blanks, newlines and hyphenation of long words.
    {"hello world", 8, false, {"hello", "world"}},
    {"one two three", 9, false, {"one two", "three"}},
    {"abcdefghijkl", 5, false, {"abcd-", "efgh-", "ijkl"}},
    {"ab\ncd", 10, false, {"ab", "cd"}},
    {"  padded text \t\n", 30, false, {"padded text"}},
    {"fits exactly", 12, false, {"fits exactly"}},
    // A character straddling the cut moves whole to the next line.
    {"ab\xC3\xA9xyz", 4, false, {"ab-", "\xC3\xA9x-", "yz"}},
    // Markup mode: line ends become <br>, hard cuts at the width.
    {"ab\ncd", 200, true, {"ab<br>cd"}},
    {"a\r\nb", 200, true, {"a<br><br>b"}},
    {"abcdefgh", 3, true, {"abc", "def", "gh"}},
    {"ab\xC3\xA9""cd", 3, true, {"ab", "\xC3\xA9""c", "d"}},
    {" \nab\n ", 200, true, {"ab"}},
    // White space only gives no line at all.
    {" \t\n  ", 30, false, {}},
    {" \t\n  ", 200, true, {}},
    {"", 30, false, {}},
    // Widths too small for one character wrap as the smallest width that holds one.
    {"abc", 0, true, {"a", "b", "c"}},
    {"abc", 1, true, {"a", "b", "c"}},
    {"abcd", 0, false, {"a-", "b-", "cd"}},
    {"abcd", 1, false, {"a-", "b-", "cd"}},
    {"a b", 1, false, {"a", "b"}},
    // A character wider than the width still gets a line of its own.
    {"\xE2\x82\xAC\xE2\x82\xAC", 2, true, {"\xE2\x82\xAC", "\xE2\x82\xAC"}},
    {"\xC3\xA9\xC3\xA9", 2, false, {"\xC3\xA9-", "\xC3\xA9"}},
    {"\xC3\xA9\xC3\xA9", 1, true, {"\xC3\xA9", "\xC3\xA9"}},
};

TEST(SplitString, Cases) {
  for (const SplitCase& c : kSplitCases)
    EXPECT_EQ(split(c.text, c.width, c.markup), c.lines)
        << "text '" << c.text << "' width " << c.width << (c.markup ? " markup" : " words");
}

TEST(SplitString, WordModeLinesStayWithinWidth) {
  const std::string text =
      "Now playing: a rather long station name followed by an extraordinarily-long-single-word title";
  for (unsigned width : {2u, 5u, 13u, 30u}) {
    for (const std::string& line : split(text, width, false)) EXPECT_LE(line.size(), width) << line;
  }
}

// Every width, including the degenerate ones, ends and keeps every byte,
// also for broken UTF-8 (stray continuation bytes, a lead byte at the end).
TEST(SplitString, AnyWidthTerminatesAndLosesNothing) {
  const std::string texts[] = {
      "abc def\nghi", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xE2\x82\xAC", "\x80\x80\x80\x80\x80",
      "ab\xC3", "\xF0\x9F\x8E\xB5 music \xF0\x9F\x8E\xB5", "x\n\n\ny",
  };
  auto withoutSpaces = [](std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
    return s;
  };
  for (const std::string& text : texts) {
    for (unsigned width = 0; width <= 8; ++width) {
      std::string markupJoined;
      for (const std::string& line : split(text, width, true)) markupJoined += line;
      std::string expected = text;
      for (size_t p = expected.find('\n'); p != std::string::npos; p = expected.find('\n', p)) {
        expected.replace(p, 1, "<br>");
      }
      EXPECT_EQ(markupJoined, expected) << "width " << width;

      std::string wordJoined;
      for (std::string line : split(text, width, false)) {
        if (!line.empty() && line.back() == '-') line.pop_back();
        wordJoined += line;
      }
      EXPECT_EQ(withoutSpaces(wordJoined), withoutSpaces(text)) << "width " << width;
    }
  }
}

TEST(SplitStringDeathTest, VectorMustBeEmpty) {
  Lines lines{"left over"};
  EXPECT_DEATH(StringUtils::splitString("text", lines, 30, false),
               "should be passed a reference to an empty vector to fill\nsplitStrings.size\\(\\) == 0");
}

TEST(StringUtils, SpaceAfterCommas) {
  const std::pair<std::string, std::string> cases[] = {
      {"a,b, c,", "a, b, c,"},
      {",,", ", ,"},
      {"no separator", "no separator"},
      {"", ""},
      {"1,2,3", "1, 2, 3"},
  };
  for (const auto& [input, expected] : cases) {
    std::string text = input;
    StringUtils::spaceAfterCommas(text);
    EXPECT_EQ(text, expected) << input;
  }
}

TEST(StringUtils, SpaceAfterOtherSeparators) {
  std::string text = "a;b;";
  StringUtils::spaceAfter(";", text);
  EXPECT_EQ(text, "a; b;");

  // A longer separator keeps its bytes; the blank goes after all of them.
  text = "a->b-> c->";
  StringUtils::spaceAfter("->", text);
  EXPECT_EQ(text, "a-> b-> c->");

  text = "abc";
  StringUtils::spaceAfter("", text);
  EXPECT_EQ(text, "abc");
}

TEST(StringUtils, CaseAndRemoval) {
  std::string text = "Home-Net 5g \xC3\xA9";
  StringUtils::toUpper(text);
  EXPECT_EQ(text, "HOME-NET 5G \xC3\xA9");

  text = " my\tnet\r\nwork \v";
  StringUtils::removeWhitespace(text);
  EXPECT_EQ(text, "mynetwork");

  text = "00:11:22:33";
  StringUtils::removeChar(text, ':');
  EXPECT_EQ(text, "00112233");
}

TEST(StringUtils, CharStartAndIsAscii) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC";  // a, two-byte, three-byte
  EXPECT_EQ(StringUtils::charStart(text, 2), 1u);
  EXPECT_EQ(StringUtils::charStart(text, 1), 1u);
  EXPECT_EQ(StringUtils::charStart(text, 5), 3u);
  EXPECT_EQ(StringUtils::charStart(text, 99), 3u);
  EXPECT_EQ(StringUtils::charStart("\x80\x80", 1), 0u);
  EXPECT_EQ(StringUtils::charStart("", 0), 0u);

  EXPECT_TRUE(StringUtils::isAscii(0x7F));
  EXPECT_FALSE(StringUtils::isAscii(0x80));
  EXPECT_FALSE(StringUtils::isAscii(static_cast<unsigned char>('\xC3')));
}

}  // namespace
