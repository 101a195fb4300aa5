// The module's own menu as a menu file describes it: its lists, their rows,
// the list each source opens and the home list.
//
// A menu file is JSON:
//   {"home": "home", "sources": {"3": "radio"},
//    "lists": {"radio": {"title": "Internet Radio", "scrid": "102.1", "cbid": 3,
//                        "options": "options",
//                        "rows": [{"text": "Jazz FM", "play": true, "id": "901"},
//                                 {"text": "Station {n}", "count": 60, "play": true}]}}}
// A row may "open" a list, "play" a stream (its "url" and "mime" code), show
// a "message" ({"scrid", "text"}) when entered, and carry "flags", "artist"
// and "album". A list may name a "stream_type": the file type byte (hex
// text, "24" TuneIn) the module reports as a row of that list, or of a list
// entered from it, starts to play.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace modulefake {

// A message view: its screen id and text ("|" separates its lines).
using MessageView = std::pair<int, std::string>;

struct MenuRow {
  std::string text;
  std::string flags;
  std::string uid;
  std::string opens;
  bool playable = false;
  std::string artist;
  std::string album;
  std::optional<MessageView> message;  // shown when entered
  std::string url;                     // the stream a playable row plays
  int mime = 0;
};

struct MenuList {
  std::string name;
  std::string title;
  std::string scrid = "102";
  int cbid = 0;
  std::vector<MenuRow> rows;
  std::string options;  // the list Right Arrow opens from the play view
  // The file type its rows report as they start, none when it names none.
  std::optional<uint8_t> streamType;
};

class ModuleMenu {
 public:
  // A row's stream when the menu file names none: its URL from the row's
  // id, and the MIME type code the module reports for a radio stream.
  static constexpr const char* kDefaultStreamUrl = "http://radio.example/stream/";
  static constexpr int kDefaultStreamMime = 3;

  // The menu of a file; null with the reason when it cannot be used.
  static std::shared_ptr<ModuleMenu> load(const std::string& path, std::string& error);
  // The menu of a JSON text; null with the reason when it cannot be used.
  static std::shared_ptr<ModuleMenu> parse(const std::string& json, std::string& error);

  std::shared_ptr<MenuList> list(const std::string& name) const;
  // The lists in the file's order.
  const std::vector<std::shared_ptr<MenuList>>& lists() const { return lists_; }
  const std::string& home() const { return home_; }
  // The list a source's cbid opens, or empty.
  std::string source(int cbid) const;

 private:
  std::vector<std::shared_ptr<MenuList>> lists_;
  std::string home_ = "home";
  std::map<int, std::string> sources_;
};

}  // namespace modulefake
