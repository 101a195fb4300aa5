/*
 * Packs a list of strings into one line and cuts it apart again. join escapes each field before it
 * places the separators, so a bare "|" can only be a separator. split works the other way round:
 * it looks for separators in the still escaped text and unescapes each piece after cutting,
 * because unescaping first would make the two kinds of "|" look alike.
 */
#include "BcTextFields.h"

namespace {
constexpr char kSeparator = '|';
constexpr char kEscape = '\\';

std::string escaped(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (char c : field) {
    // The field a|b\c becomes a\|b\\c.
    if (c == kSeparator || c == kEscape) out += kEscape;
    out += c;
  }
  return out;
}

// A "\" makes the next character plain; a "\" that ends the text stays.
std::string unescaped(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == kEscape && i + 1 < field.size()) ++i;
    out += field[i];
  }
  return out;
}

// Position of the first "|" not escaped, or npos.
size_t findSeparator(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipping the escaped character keeps pairs together: in a\\|b the two backslashes form one
    // pair, so the "|" does separate.
    if (text[i] == kEscape)
      ++i;
    else if (text[i] == kSeparator)
      return i;
  }
  return std::string::npos;
}
}  // namespace

namespace BcTextFields {

std::string join(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += escaped(fields[i]);
  }
  return out;
}

std::vector<std::string> split(const std::string& text, size_t count) {
  std::vector<std::string> fields;
  std::string rest = text;
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t separator = findSeparator(rest);
    // rest is not shortened here, so the text x cut into three fields gives x, x, x.
    if (separator == std::string::npos) {
      fields.push_back(unescaped(rest));
      continue;
    }
    fields.push_back(unescaped(rest.substr(0, separator)));
    rest.erase(0, separator + 1);
  }
  fields.push_back(unescaped(rest));
  return fields;
}

}  // namespace BcTextFields
