/*
 * Holds the user-interface language and looks texts up in per-language maps. The constructor
 * parses the compiled-in texts into those maps and registers the object in pLocale; set() then
 * points dictionary_ at one of the maps, and tr() reads through that pointer. The free tr() goes
 * through instance(), so a Locale must exist before it is called.
 */
#include "Locale.h"

#include "DictionaryData.h"
#include "FatalReport.h"
#include "dbstrm.h"

namespace {

Locale* pLocale = nullptr;

// Reads one quoted text at pos; \n, \" and \\ are the escapes.
bool readQuoted(const std::string& line, size_t& pos, std::string& out) {
  // On success pos ends just past the closing quote, which lets the caller go on parsing from
  // there.
  if (pos >= line.size() || line[pos] != '"') return false;
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    switch (line[pos]) {
      case 'n': out += '\n'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      default: return false;
    }
  }
  return false;
}

// The data file of one language: blank lines and lines starting with "#" are
// skipped, every other line is "key" = "translation".
Locale::Dictionary parseDictionary(const char* name, const char* data) {
  Locale::Dictionary dictionary;
  const std::string text(data);
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // After a last line without a newline this is size + 1, which also ends the loop.
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    std::string key;
    std::string value;
    size_t pos = 0;
    // The order of the tests matters, since each step moves pos for the next. For "Yes" = "Ja" pos
    // is 5 after the key, 8 at the second opening quote and 12 at the end, equal to the line's
    // size; trailing text, even a blank, fails the check.
    const bool parsed = readQuoted(line, pos, key) && line.compare(pos, 3, " = ") == 0 &&
                        readQuoted(line, pos += 3, value) && pos == line.size();
    ASSERT_MSG(parsed,
               "dictionary " << name << " line " << lineNumber << " is not \"key\" = \"text\"");
    // A repeated key keeps the last translation.
    dictionary[key] = value;
  }
  return dictionary;
}

}  // namespace

Locale::Dictionary Locale::builtInDictionary(int language) {
  switch (language) {
    case Chinese: return parseDictionary("Chinese", kChineseDictionaryData);
    case German: return parseDictionary("German", kGermanDictionaryData);
    case Russian: return parseDictionary("Russian", kRussianDictionaryData);
    default: return Dictionary();
  }
}

Locale::Locale() {
  DEBUG_TO(clang) << "Locale::Locale()" << std::endl;
  chinese_ = builtInDictionary(Chinese);
  dictionaries_.emplace_back(Chinese, chinese_);
  german_ = builtInDictionary(German);
  dictionaries_.emplace_back(German, german_);
  russian_ = builtInDictionary(Russian);
  dictionaries_.emplace_back(Russian, russian_);
  language_ = Undefined;
  pLocale = this;
  names_ = {{Undefined, "Undefined"}, {English, "English"}, {Chinese, "Chinese"},
            {German, "German"},       {Russian, "Russian"}, {Arabic, "Arabic"},
            {French, "French"},       {Spanish, "Spanish"}};
}

Locale::~Locale() {
  // A Locale that ends (in tests; the program's lives until exit) leaves no
  // dangling instance behind.
  if (pLocale == this) pLocale = nullptr;
}

Locale& Locale::instance() {
  ASSERT(pLocale);
  return *pLocale;
}

// Relies on the ids running without gaps from Undefined to Spanish; an id added after Spanish
// needs this bound moved.
bool Locale::valid(int language) { return language >= Undefined && language <= Spanish; }

void Locale::set(int language) {
  language_ = language;
  ASSERT_MSG_SHOWN(valid(language), "valid(language)", "Invalid Language!" << language);
  DEBUG_TO(clang) << "Locale::set() Setting Language to " << currentLanguageName() << std::endl;
  const Dictionary* found = findDictionary(language);
  // A language without a dictionary leaves the old pointer in place: after German, then French,
  // dictionary_ still points at the German map, and the hasDictionary() test in tr() keeps it from
  // being used.
  if (found) dictionary_ = found;
}

const Locale::Dictionary* Locale::findDictionary(int language) const {
  for (const auto& entry : dictionaries_) {
    // The result points into dictionaries_, so the vector must not grow once set() has stored it;
    // the constructor does all the adding.
    if (entry.first == language) return &entry.second;
  }
  return nullptr;
}

bool Locale::hasDictionary(int language) const { return findDictionary(language) != nullptr; }

std::string Locale::tr(const std::string& text) const {
  if (hasDictionary(language_) && dictionary_) {
    auto found = dictionary_->find(text);
    if (found != dictionary_->end()) {
      DEBUG_TO(clang) << "Locale::tr()  hit   " << text << " <---> " << found->second << std::endl;
      return found->second;
    }
  }
  DEBUG_TO(clang) << "Locale::tr()  miss  " << text << std::endl;
  return text;
}

std::string Locale::languageName(int language) const {
  auto found = names_.find(language);
  return found == names_.end() ? "Unknown" : found->second;
}

std::string Locale::currentLanguageName() const { return languageName(language_); }

std::string tr(const std::string& text) { return Locale::instance().tr(text); }
