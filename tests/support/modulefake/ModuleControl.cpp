/*
 * Turns one text command into calls on the ModuleCore and its navigator and services, and formats
 * the answer. handle splits the line into words and run picks the command by the first one;
 * commands whose last argument may contain spaces go back to the raw line through after. Helpers
 * report bad arguments by throwing, and handle is the one place that turns exceptions into ERR
 * lines. The class holds nothing but the reference to the core, which must outlive it.
 */
#include "ModuleControl.h"

#include <sstream>
#include <stdexcept>

namespace modulefake {

namespace {

const char* const kOk = "OK";

// The words of a line, split at white space.
std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// What follows the first `count` words of a line, from its next word on.
std::string after(const std::string& line, size_t count) {
  size_t at = 0;
  // Each round skips the blanks before a word and then the word itself. For "message 12 Hello
  // there" and count 2 the position ends at "Hello", and the double space inside the text
  // survives, which joining the split words would lose. A line that ends too early throws.
  for (size_t word = 0; word < count; ++word) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) throw std::out_of_range("missing argument");
  }
  at = line.find_first_not_of(" \t", at);
  if (at == std::string::npos) throw std::out_of_range("missing argument");
  return line.substr(at);
}

// The bytes that the words from the index on give in hex.
Bytes hexFrom(const std::vector<std::string>& words, size_t index) {
  Bytes bytes;
  // Each word gives one byte, the low eight bits of its value. A word that does not start with a
  // hex number makes stoi throw, which ends the command with an ERR line.
  for (; index < words.size(); ++index)
    bytes += static_cast<char>(std::stoi(words[index], nullptr, 16));
  return bytes;
}

// Checked access to a word: the exception becomes "ERR missing argument" in handle.
const std::string& argument(const std::vector<std::string>& words, size_t index) {
  if (index >= words.size()) throw std::out_of_range("missing argument");
  return words[index];
}

}  // namespace

std::string ModuleControl::handle(const std::string& line) {
  const Words words = wordsOf(line);
  // A blank line gets an empty answer, without OK or ERR.
  if (words.empty()) return "";
  Lines answer;
  try {
    answer = run(line, words);
  } catch (const std::invalid_argument&) {
    answer = {"ERR not a number where one belongs"};
  } catch (const std::exception& error) {
    answer = {std::string("ERR ") + error.what()};
  }
  std::string text;
  for (const std::string& answerLine : answer) text += answerLine + "\n";
  return text;
}

ModuleControl::Lines ModuleControl::run(const std::string& line, const Words& words) {
  const std::string& command = words[0];
  if (command == "packet") return packet(words);
  if (command == "set") {
    // Base 0 lets the prefix decide: 17, 0x11 and 021 all name register 17. The data bytes after
    // it are hex without a prefix.
    const uint8_t reg = static_cast<uint8_t>(std::stoi(argument(words, 1), nullptr, 0));
    core_.registers().set(reg, hexFrom(words, 2));
    return {kOk};
  }
  if (command == "message") {
    const int scrid = std::stoi(argument(words, 1));
    // Goes out through sendView, so a cut armed by "data short" is not applied to this view and
    // waits for one sent by sendViews.
    core_.sendView(core_.navigator().showMessage(scrid, words.size() > 2 ? after(line, 2) : ""));
    return {kOk};
  }
  if (command == "data") return data(words);
  if (command == "cne" || command == "persparam") return setStoredText(line, words);
  if (command == "account") return account(words);
  if (command == "menu") return menu(after(line, 1));
  if (command == "lose") return lose(words);
  if (command == "silence") {
    core_.silence(std::stod(argument(words, 1)));
    return {kOk};
  }
  if (command == "entry") return entry(after(line, 1));
  if (command == "entries") {
    Lines lines;
    for (const auto& item : core_.services().entries())
      lines.push_back(item.first + "=" + item.second);
    return listed(lines);
  }
  if (command == "requests") return listed(core_.services().requests());
  if (command == "log") return listed(core_.log());
  return {"ERR unknown command " + command};
}

ModuleControl::Lines ModuleControl::packet(const Words& words) {
  const uint8_t type = static_cast<uint8_t>(std::stoi(argument(words, 1), nullptr, 0));
  const uint8_t reg = static_cast<uint8_t>(std::stoi(argument(words, 2), nullptr, 0));
  Bytes data = hexFrom(words, 3);
  if (type == kShortWrite || type == kShortRead) {
    // Brings the data to exactly two bytes: "packet 0 17 21" sends 21 00, and bytes after the
    // second are dropped.
    data.resize(2, '\0');
    core_.sendPacket(type, reg, Bytes(), static_cast<uint8_t>(data[0]),
                     static_cast<uint8_t>(data[1]));
  } else {
    core_.sendPacket(type, reg, data);
  }
  return {kOk};
}

ModuleControl::Lines ModuleControl::data(const Words& words) {
  ModuleNavigator& navigator = core_.navigator();
  const std::string& fault = argument(words, 1);
  if (fault == "no-listpos") {
    navigator.dropNextListPosition();
  } else if (fault == "shrink") {
    // Shrinking sends its views at once; the other faults send nothing here and just tell the
    // navigator.
    core_.sendViews(navigator.shrink(std::stoi(argument(words, 2))));
  } else if (fault == "short") {
    navigator.cutNextView();
  } else if (fault == "no-stream") {
    navigator.refuseNextStream();
  } else if (fault == "no-rows") {
    std::string title = argument(words, 2);
    // The title is rebuilt with single spaces, so a list whose title has a run of spaces cannot be
    // named here.
    for (size_t i = 3; i < words.size(); ++i) title += " " + words[i];
    navigator.hideNextRows(title);
  } else {
    return {"ERR unknown data fault " + fault +
            " (known: no-listpos, shrink, short, no-stream, no-rows)"};
  }
  return {kOk};
}

ModuleControl::Lines ModuleControl::setStoredText(const std::string& line, const Words& words) {
  const std::string& key = argument(words, 1);
  // Has to be a reference: the assignment below must reach the store in the services, not a copy.
  auto& store =
      words[0] == "cne" ? core_.services().entries() : core_.services().persistentParameters();
  // A key without a value stores the empty text.
  store[key] = words.size() > 2 ? after(line, 2) : "";
  return {kOk};
}

ModuleControl::Lines ModuleControl::account(const Words& words) {
  Lines lines;
  std::string error;
  // Passes the words after "account"; begin() + 1 is valid because handle turns blank lines away.
  // On failure, lines already collected are not shown.
  if (!core_.services().control(Words(words.begin() + 1, words.end()), lines, error))
    return {"ERR " + error};
  lines.push_back(kOk);
  return lines;
}

ModuleControl::Lines ModuleControl::menu(const std::string& path) {
  std::string error;
  std::shared_ptr<ModuleMenu> loaded = ModuleMenu::load(path, error);
  // When loading fails, the navigator keeps the menu it has.
  if (!loaded) return {"ERR " + error};
  core_.navigator().setMenu(loaded);
  return {kOk};
}

ModuleControl::Lines ModuleControl::entry(const std::string& path) {
  const auto& entries = core_.services().entries();
  auto found = entries.find(path);
  // Looks up without inserting, so asking for an unknown path leaves the entries unchanged.
  if (found == entries.end()) return {"ERR no entry " + path};
  return {found->second, kOk};
}

// Takes the lines by value, so the added OK does not end up in the core's own log or request list.
ModuleControl::Lines ModuleControl::listed(Lines lines) {
  lines.push_back(kOk);
  return lines;
}

// lose read REG | lose key HEX: what answers the next read of the register
// (decimal), or the next DRC key of that code (hex), is lost on the link.
ModuleControl::Lines ModuleControl::lose(const Words& words) {
  const std::string& what = argument(words, 1);
  // "lose key 9D" gives 157, while "lose read 17" means register 17.
  const int value = std::stoi(argument(words, 2), nullptr, what == "key" ? 16 : 10);
  // Checked before the cast to a byte, which would turn 300 into 44 and lose the wrong answer.
  if (value < 0 || value > 0xff) return {"ERR no register or key " + argument(words, 2)};
  if (what == "read") {
    core_.loseAnswerToRead(static_cast<uint8_t>(value));
  } else if (what == "key") {
    core_.loseAnswerToKey(static_cast<uint8_t>(value));
  } else {
    return {"ERR lose read REG or lose key HEX"};
  }
  return {kOk};
}

}  // namespace modulefake
