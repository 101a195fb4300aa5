/*
 * Turns JSON text into menu lists whose rows, options, sources and home refer to other lists by
 * name. The helpers throw on a field they cannot use; parse catches that and hands back null with
 * a reason, to which load adds the file's path. Names are gathered while the lists are read and
 * looked up only afterwards, so a row may open a list that stands later in the file, or its own.
 */
#include "ModuleMenu.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace modulefake {

namespace {

using Json = nlohmann::ordered_json;

// A field that the file may give as a text or a number, as text.
std::string textOf(const Json& value) {
  // dump() would leave the quotes on a text, so it serves only for other values: the number 102.1
  // becomes "102.1".
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// A field that the file may give as a number or a text, as a number.
int numberOf(const Json& value) {
  if (value.is_number()) return value.get<int>();
  if (value.is_string()) return std::stoi(value.get<std::string>());
  throw std::invalid_argument("not a number: " + value.dump());
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // Goes on behind the inserted text, so a replacement that itself contains the searched text is
  // not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A list's stream file type: a hex text of one byte.
uint8_t streamTypeOf(const std::string& name, const Json& value) {
  // Anything but a text becomes empty here and is refused below with the empty text.
  const std::string text = value.is_string() ? value.get<std::string>() : std::string();
  size_t used = 0;
  int type = -1;
  try {
    // stoi stops at the first character that is no hex digit, so used tells whether the whole text
    // was read: "2d" gives 45 with used 2, while "2dx" also gives used 2 but has three characters.
    type = std::stoi(text, &used, 16);
  } catch (const std::exception&) {
    used = 0;
  }
  if (text.empty() || used != text.size() || type < 0 || type > 0xFF)
    throw std::invalid_argument("list " + name + ": stream_type " + value.dump() +
                                " is not a hex byte");
  return static_cast<uint8_t>(type);
}

std::vector<MenuRow> rowsOf(const std::string& name, const Json& entries) {
  std::vector<MenuRow> rows;
  for (const Json& entry : entries) {
    if (!entry.is_object() || !entry.contains("text") || !entry["text"].is_string())
      throw std::invalid_argument("list " + name + ": a row needs a text");
    const int count = numberOf(entry.value("count", Json(1)));
    // An entry with count 60 becomes 60 rows, n running from 1 to 60; a count of 0 adds none.
    for (int n = 1; n <= count; ++n) {
      // The row's place in the whole list, counted over all entries, whereas n starts again with
      // each entry.
      const std::string number = std::to_string(rows.size() + 1);
      MenuRow row;
      row.text = replaceAll(entry["text"].get<std::string>(), "{n}", std::to_string(n));
      row.playable = entry.value("play", false);
      row.opens = entry.value("open", "");
      // Flags in the file win, even empty ones; otherwise a playable row gets "p", even if it also
      // opens a list, and a row that only opens one gets "d".
      row.flags = entry.contains("flags") ? textOf(entry["flags"])
                                          : (row.playable ? "p" : (row.opens.empty() ? "" : "d"));
      row.uid = entry.contains("id") ? textOf(entry["id"]) : name + "-" + number;
      // Repeated rows must not share one id. With count 3, "st{n}" gives st1, st2 and st3, while a
      // fixed "901" is given up for the list's name and the row's place, such as radio-1.
      if (count > 1)
        row.uid = row.uid.find("{n}") != std::string::npos
                      ? replaceAll(row.uid, "{n}", std::to_string(n))
                      : name + "-" + number;
      if (entry.contains("message")) {
        const Json& message = entry["message"];
        // at() throws when scrid or text is missing, which refuses the whole menu.
        row.message = MessageView(numberOf(message.at("scrid")), textOf(message.at("text")));
      }
      row.url = entry.contains("url") ? textOf(entry["url"]) : "";
      // Needs the final uid, so it stays below the id handling; an empty url in the file counts as
      // none.
      if (row.url.empty()) row.url = ModuleMenu::kDefaultStreamUrl + row.uid;
      row.mime = numberOf(entry.value("mime", Json(ModuleMenu::kDefaultStreamMime)));
      row.artist = entry.value("artist", "");
      row.album = entry.value("album", "");
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace

std::shared_ptr<ModuleMenu> ModuleMenu::load(const std::string& path, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "menu " + path + ": cannot be read";
    return nullptr;
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::shared_ptr<ModuleMenu> menu = parse(text.str(), error);
  // parse's reason already starts with "menu: ", so a full one reads "menu <path>: menu: no list
  // jazz".
  if (!menu) error = "menu " + path + ": " + error;
  return menu;
}

std::shared_ptr<ModuleMenu> ModuleMenu::parse(const std::string& json, std::string& error) {
  auto menu = std::make_shared<ModuleMenu>();
  std::vector<std::string> named;
  try {
    const Json data = Json::parse(json);
    for (const auto& item : data.at("lists").items()) {
      const Json& entry = item.value();
      auto list = std::make_shared<MenuList>();
      list->name = item.key();
      list->title = entry.contains("title") ? textOf(entry["title"]) : item.key();
      if (entry.contains("scrid")) list->scrid = textOf(entry["scrid"]);
      list->cbid = numberOf(entry.value("cbid", Json(0)));
      const Json rows = entry.value("rows", Json::array());
      list->rows = rowsOf(item.key(), rows);
      list->options = entry.value("options", "");
      if (entry.contains("stream_type"))
        list->streamType = streamTypeOf(item.key(), entry["stream_type"]);
      menu->lists_.push_back(list);
      for (const MenuRow& row : list->rows)
        if (!row.opens.empty()) named.push_back(row.opens);
      if (!list->options.empty()) named.push_back(list->options);
    }
    menu->home_ = data.value("home", "home");
    named.push_back(menu->home_);
    // Kept in a variable because items() only refers to its object; a temporary from value() would
    // be gone before the loop ran.
    const Json sources = data.value("sources", Json::object());
    for (const auto& item : sources.items()) {
      // JSON keys are texts, so the cbid is converted; a key that does not start with a number
      // throws and refuses the menu.
      menu->sources_[std::stoi(item.key())] = item.value().get<std::string>();
      named.push_back(item.value().get<std::string>());
    }
  } catch (const std::exception& failure) {
    error = std::string("menu: ") + failure.what();
    return nullptr;
  }
  for (const std::string& name : named) {
    if (!menu->list(name)) {
      error = "menu: no list " + name;
      return nullptr;
    }
  }
  return menu;
}

// Hands out the stored list itself, not a copy, so a change made through the pointer shows in the
// menu.
std::shared_ptr<MenuList> ModuleMenu::list(const std::string& name) const {
  for (const auto& list : lists_)
    if (list->name == name) return list;
  return nullptr;
}

std::string ModuleMenu::source(int cbid) const {
  auto found = sources_.find(cbid);
  return found == sources_.end() ? std::string() : found->second;
}

}  // namespace modulefake
