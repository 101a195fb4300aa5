// Texts in the module's XML views, escaped as the module writes them.
#pragma once

#include <string>

namespace modulefake {

// &, < and > as entities.
inline std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// An attribute value with its quotes: double ones, or single ones around a
// text with a double quote in it (both in it: double, the inner as &quot;).
inline std::string xmlQuoteAttribute(const std::string& text) {
  std::string escaped;
  for (char c : xmlEscape(text)) {
    switch (c) {
      case '\n': escaped += "&#10;"; break;
      case '\r': escaped += "&#13;"; break;
      case '\t': escaped += "&#9;"; break;
      default: escaped += c;
    }
  }
  if (escaped.find('"') == std::string::npos) return '"' + escaped + '"';
  if (escaped.find('\'') == std::string::npos) return '\'' + escaped + '\'';
  std::string quoted;
  for (char c : escaped) quoted += c == '"' ? std::string("&quot;") : std::string(1, c);
  return '"' + quoted + '"';
}

}  // namespace modulefake
