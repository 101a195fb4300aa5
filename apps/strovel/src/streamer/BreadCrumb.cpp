/*
 * Writes the chosen path through a menu history as one line of text and reads such text back into
 * elements. Packing takes the choice made on each level but the last; parsing accepts the whole
 * text or nothing. The two helpers at the end work on the text directly and expect one that has
 * already parsed.
 */
#include "BreadCrumb.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "StreamSession.h"
#include "StreamerUtil.h"
#include "StrovelCodes.h"

namespace {

constexpr char kModeEnd = ']';
constexpr char kElementEnd = ':';
constexpr size_t kChecksumDigits = 2;

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole of text[begin, end) as one hex number no larger than INT_MAX.
bool parseHex(const std::string& text, size_t begin, size_t end, int& value) {
  if (begin >= end) return false;
  long long result = 0;
  for (size_t i = begin; i < end; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return false;
    result = result * 16 + digit;
    // Checked after every digit, so the next multiplication by 16 starts from at most INT_MAX and
    // cannot overflow the long long.
    if (result > INT_MAX) return false;
  }
  value = static_cast<int>(result);
  return true;
}

// The position must not lie beyond the end of the text, or compare throws; the callers check that
// first.
bool startsWithPlayId(const std::string& text, size_t at) {
  return text.compare(at, kPlayIdMarkLength, kPlayIdMark) == 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const StreamerPair& item) {
  return os << "id: " << item.second << "   cs: " << hex(static_cast<unsigned>(item.first))
            << "   pid: " << item.text;
}

std::string BREADCRUMB_Pack(const StreamSession& history) {
  const std::vector<StreamContext> contexts = history.contextList();
  // Levels below a top menu that lost its choice (a keypad took over a
  // history cleared by a restore while a walk went on below it) say nothing
  // of where the stream was chosen: there is nothing to walk back to.
  if (contexts.size() > 1 && contexts.front().selectedChoiceId() == 0) return std::string();
  std::string text = hex(history.topMenuMode()) + kModeEnd;
  const size_t n = contexts.size();
  // Written as i + 1 < n because n - 1 would wrap for an empty history. Three contexts in mode 4,
  // with row id 10 and checksum 07 chosen first and play id "abc" next, give "4]07a:pid=abc".
  for (size_t i = 0; i + 1 < n; ++i) {
    const MenuItem& chosen = contexts[i].selected();
    if (i + 2 == n) {
      text += kPlayIdMark + chosen.uid();
    } else {
      char checksum[8];
      std::snprintf(checksum, sizeof checksum, "%02x",
                    static_cast<unsigned>(STREAMER_BreadCrumbChecksum(chosen.description())));
      text += checksum + hex(chosen.id()) + kElementEnd;
    }
  }
  return text;
}

bool BREADCRUMB_Parse(const std::string& text, BreadCrumbList& out, bool* hadPlayId) {
  out.clear();
  const size_t modeEnd = text.find(kModeEnd);
  int mode = 0;
  if (modeEnd == std::string::npos || !parseHex(text, 0, modeEnd, mode)) return false;
  // Filled separately and swapped in at the end, so a failure halfway leaves out empty.
  BreadCrumbList items;
  items.push_back({0, mode, ""});
  size_t at = modeEnd + 1;
  while (at < text.size() && !startsWithPlayId(text, at)) {
    const size_t end = text.find(kElementEnd, at);
    int checksum = 0;
    int id = 0;
    // Demands at least one id digit after the checksum: "07:" fails, while "07a:" gives checksum 7
    // and id 10.
    if (end == std::string::npos || end < at + kChecksumDigits + 1 ||
        !parseHex(text, at, at + kChecksumDigits, checksum) ||
        !parseHex(text, at + kChecksumDigits, end, id)) {
      return false;
    }
    items.push_back({checksum, id, ""});
    at = end + 1;
  }
  const bool playId = at < text.size();
  // Takes the rest of the text, so a play id may itself contain ":".
  if (playId) items.push_back({0, 0, text.substr(at + kPlayIdMarkLength)});
  if (hadPlayId != nullptr) *hadPlayId = playId;
  out.swap(items);
  return true;
}

bool BREADCRUMB_HasMenuLevel(const std::string& text) {
  const size_t modeEnd = text.find(kModeEnd);
  return modeEnd != std::string::npos && modeEnd + 1 < text.size() &&
         !startsWithPlayId(text, modeEnd + 1);
}

std::string BREADCRUMB_ReplaceTopMenuId(const std::string& text, unsigned id) {
  if (!BREADCRUMB_HasMenuLevel(text)) return text;
  const size_t modeEnd = text.find(kModeEnd);
  const size_t idBegin = modeEnd + 1 + kChecksumDigits;
  const size_t idEnd = text.find(kElementEnd, modeEnd + 1);
  if (idEnd == std::string::npos || idEnd < idBegin) return text;
  // Only the id digits change and the checksum stays: "4]07a:pid=abc" with id 20 becomes
  // "4]0714:pid=abc".
  return text.substr(0, idBegin) + hex(id) + text.substr(idEnd);
}
