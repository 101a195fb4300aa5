// The user-interface language and the translation of user-visible English
// texts. The whole English text is the key of a plain lookup in a built-in
// dictionary; there are dictionaries for Chinese, German and Russian only,
// and every other language, like every text a dictionary lacks, shows the
// English text unchanged. Log lines go to "clang".
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class Locale {
 public:
  using Dictionary = std::map<std::string, std::string>;

  enum Language : int {
    Undefined = 0,
    English = 1,
    Chinese = 2,
    German = 3,
    Russian = 4,
    Arabic = 5,
    French = 6,
    Spanish = 7,
  };

  // Builds the dictionaries and becomes the one instance.
  Locale();
  ~Locale();
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

  // The one Locale; asking before it exists is a broken invariant.
  static Locale& instance();

  static bool valid(int language);
  // An id outside 0..7 is a broken invariant.
  void set(int language);
  int language() const { return language_; }
  std::string tr(const std::string& text) const;
  bool hasDictionary(int language) const;
  // "Unknown" for an id without a name.
  std::string languageName(int language) const;
  std::string currentLanguageName() const;

  // The built-in dictionary of a language, empty for a language without one.
  static Dictionary builtInDictionary(int language);

 private:
  const Dictionary* findDictionary(int language) const;

  int language_ = Undefined;
  const Dictionary* dictionary_ = nullptr;
  std::map<int, std::string> names_;
  std::vector<std::pair<int, Dictionary>> dictionaries_;
  Dictionary chinese_;
  Dictionary german_;
  Dictionary russian_;
};

// The text in the current language, or the text itself.
std::string tr(const std::string& text);
