// The breadcrumb text: where in the menus the current stream was chosen, so
// the module can be walked back to it later. The text is stored on flash (the
// last-played record, the restore rows, the favourites), so its form is fixed:
//   <source code in hex> "]" { <2-digit hex checksum> <hex id> ":" } [ "pid=" <play id> ]
// one element per menu level from the top menu down to the third-last level
// of the history, and the play id of the item chosen on the second-last level
// running to the end of the text.
#pragma once

#include <deque>
#include <ostream>
#include <string>

class StreamSession;

// One parsed part of a breadcrumb: the source code {0, code, ""}, a menu
// level {checksum, id, ""} or the play id {0, 0, play id}.
struct StreamerPair {
  int first = 0;
  int second = 0;
  std::string text;

  // The names the breadcrumb-restore walk reads them by.
  int checksum() const { return first; }
  int id() const { return second; }
  const std::string& playId() const { return text; }
  bool hasPlayId() const { return !text.empty(); }

  bool operator==(const StreamerPair& other) const {
    return first == other.first && second == other.second && text == other.text;
  }
};
// The walk's name for one element.
using BreadCrumbItem = StreamerPair;
using BreadCrumbList = std::deque<StreamerPair>;

// "id: " id in decimal, "   cs: " checksum in hex, "   pid: " play id.
std::ostream& operator<<(std::ostream& os, const StreamerPair& item);

// The text of a history; empty for a history with levels below a top menu
// that has no row chosen.
std::string BREADCRUMB_Pack(const StreamSession& history);

// Parses text into out (cleared first). A text that is not of the form above
// (no "]", a number that is not hex or too large, an element without its
// ":" or its two checksum digits) leaves out empty and answers false; the
// text is never trusted, since it comes from flash and favourites. An empty
// play id ("...pid=") is an element too; hadPlayId tells it from a level.
bool BREADCRUMB_Parse(const std::string& text, BreadCrumbList& out, bool* hadPlayId = nullptr);

// Whether a parsed text has a menu level before its play id.
bool BREADCRUMB_HasMenuLevel(const std::string& text);

// The text with the id of its first menu level (the top-menu row) replaced;
// the text unchanged when it has no menu level. Only for parsed texts.
std::string BREADCRUMB_ReplaceTopMenuId(const std::string& text, unsigned id);
