/*
 * Edits byte strings in place and wraps texts into display lines. splitString trims its own copy
 * and hands it to splitMarkup or splitWords, which cut lines off the front until nothing is left.
 * Both use cutAt for hard cuts, and that relies on isAscii and charStart to stay on character
 * boundaries.
 */
#include "StringUtils.h"

#include <algorithm>
#include <cctype>

#include "FatalReport.h"

namespace StringUtils {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool isLeadByte(char c) { return static_cast<unsigned char>(c) >= 0xC0; }

bool isContinuationByte(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 0x80 && byte < 0xC0;
}

// For a text of blanks only, first ends up behind last, so the comparison yields an empty string
// instead of an invalid range.
void trim(std::string& text) {
  auto first = std::find_if_not(text.begin(), text.end(), isSpace);
  auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  text = first < last ? std::string(first, last) : std::string();
}

// The search resumes behind the inserted text, so a replacement containing from is not replaced
// again. from must not be empty, since an empty string is found at every position.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// Byte length of the first character: a lead byte with its continuation
// bytes, or any other single byte.
unsigned firstCharLength(const std::string& text) {
  unsigned length = 1;
  if (isLeadByte(text[0]))
    while (length < text.size() && isContinuationByte(text[length])) ++length;
  return length;
}

// How many bytes of the text go to the line when it is cut at limit without
// splitting a character. Never 0: when not even the first character fits,
// it goes whole, so the wrap always moves on. The text is longer than limit.
unsigned cutAt(const std::string& text, unsigned limit) {
  // With the bytes 'a' 'b' C3 A9 and limit 3, text[3] is a continuation byte, so the cut moves
  // back to 2. With C3 A9 'a' and limit 1 it moves back to 0, and firstCharLength gives 2.
  const unsigned cut = isAscii(text[limit]) ? limit : charStart(text, limit);
  return cut > 0 ? cut : firstCharLength(text);
}

// Line ends are replaced before cutting, so the four bytes of each "<br>" count towards the width.
void splitMarkup(std::string& text, std::vector<std::string>& lines, unsigned width) {
  replaceAll(text, "\n", "<br>");
  replaceAll(text, "\r", "<br>");
  width = std::max(width, 1u);
  while (!text.empty()) {
    if (text.size() <= width) {
      lines.push_back(text);
      break;
    }
    const unsigned cut = cutAt(text, width);
    lines.push_back(text.substr(0, cut));
    text.erase(0, cut);
  }
}

void splitWords(std::string& text, std::vector<std::string>& lines, unsigned width) {
  // The code below computes width - 1 and cuts there, so a width of 0 would wrap round to a huge
  // unsigned number.
  width = std::max(width, 2u);
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    if (newline != std::string::npos && newline < width - 1) {
      lines.push_back(text.substr(0, newline));
      text.erase(0, newline + 1);
    } else if (text.size() <= width) {
      // No newline can be left here: the trimmed text does not end in one, so a newline in a text
      // that fits stands at width - 2 or earlier and was taken by the first branch.
      lines.push_back(text);
      break;
    } else if (const size_t blank = text.rfind(' ', width - 1); blank != std::string::npos) {
      lines.push_back(text.substr(0, blank));
      text.erase(0, blank + 1);
    } else {
      // One byte is kept for the hyphen: "streaming" at width 5 gives "stre-" and then "aming".
      const unsigned cut = cutAt(text, width - 1);
      lines.push_back(text.substr(0, cut) + "-");
      text.erase(0, cut);
    }
  }
}

}  // namespace

void toUpper(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void removeWhitespace(std::string& text) { text.erase(std::remove_if(text.begin(), text.end(), isSpace), text.end()); }

void removeChar(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

void spaceAfter(const std::string& separator, std::string& text) {
  if (separator.empty()) return;
  // Searching on from pos + 1 also finds a separator that the inserted blank has shifted: "a,,b"
  // becomes "a, , b".
  for (size_t pos = text.find(separator); pos != std::string::npos; pos = text.find(separator, pos + 1)) {
    const size_t after = pos + separator.size();
    if (after >= text.size()) break;
    if (text[after] != ' ') text.insert(after, 1, ' ');
  }
}

void spaceAfterCommas(std::string& text) { spaceAfter(",", text); }

int splitString(std::string text, std::vector<std::string>& splitStrings, unsigned width, bool markup) {
  ASSERT_MSG(splitStrings.size() == 0,
             "StringUtils::splitString should be passed a reference to an empty vector to fill");
  trim(text);
  if (markup)
    splitMarkup(text, splitStrings, width);
  else
    splitWords(text, splitStrings, width);
  return static_cast<int>(splitStrings.size());
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAscii(unsigned char c) { return c < 0x80; }

// A position past the end counts as the last byte. ASCII bytes are stepped over like continuation
// bytes, so callers test isAscii first, as cutAt does.
unsigned charStart(const std::string& text, unsigned position) {
  if (text.empty()) return 0;
  for (unsigned pos = std::min<size_t>(position, text.size() - 1); pos > 0; --pos)
    if (isLeadByte(text[pos])) return pos;
  return 0;
}

}  // namespace StringUtils
