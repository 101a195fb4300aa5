// The one-line text form of the network records: fields joined by "|". A "|"
// or "\" inside a field is written with a "\" before it, so every field reads
// back whole whatever it holds (SSIDs and pass phrases may hold either).
#pragma once

#include <string>
#include <vector>

namespace BcTextFields {

// The fields, each escaped, joined by "|".
std::string join(const std::vector<std::string>& fields);

// Cuts count fields (count >= 1) from a joined text and unescapes them. Each
// field but the last ends at the next "|" that is not escaped; when there is
// none left, that field and every later one receive all that is left. The
// last field is the rest of the text.
std::vector<std::string> split(const std::string& text, size_t count);

}  // namespace BcTextFields
