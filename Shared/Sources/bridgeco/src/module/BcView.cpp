/*
 * Turns the XML elements of a module view into tag records, keeps them in three maps by id, and
 * answers lookups and dumps from those maps. The set methods add a tag, while the update methods
 * replace or remove one and pass an unknown id on to the matching set method. Lookups hand out
 * copies, empty when the id is missing; only findValue() also reports whether the tag was there.
 * The text map's comparison decides both the order of the lines and which ids count as the same
 * key.
 */
#include "BcView.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <sstream>

#include "dbstrm.h"

namespace {

const char kLinePrefix[] = "line";
// sizeof counts the terminating null character, which is not part of the prefix.
const size_t kLinePrefixSize = sizeof kLinePrefix - 1;
const char kUidPrefix[] = "uID";

// An empty rest counts as all digits, so callers that need a number must check for that
// themselves. from must not lie beyond the end of the text; the callers make sure of it by testing
// the prefix first.
bool isDigits(const std::string& text, size_t from) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A present attribute replaces the field; an absent one leaves it as it is.
void copyAttribute(const TiXmlElement& element, const char* name, std::string& field) {
  if (const char* value = element.Attribute(name)) field = value;
}

std::string elementText(const TiXmlElement& element) {
  // GetText() returns null for an element without text, and a std::string must not be built from
  // null.
  const char* text = element.GetText();
  return text ? text : "";
}

bool hasText(const TiXmlElement& element) { return element.GetText() != nullptr; }

// The number of a numbered line key without its leading zeros; false for a
// key whose rest is not all digits (or empty).
bool lineDigits(const std::string& key, std::string& digits) {
  if (key.size() == kLinePrefixSize || !isDigits(key, kLinePrefixSize)) return false;
  size_t first = key.find_first_not_of('0', kLinePrefixSize);
  // "line007" gives "7". "line0" and "line00" both give an empty string, which is shorter than any
  // other number and so sorts first.
  digits = first == std::string::npos ? std::string() : key.substr(first);
  return true;
}

// Adds without overwriting; a duplicate keeps the first tag and is logged.
template <typename Map, typename Tag>
void insertTag(Map& map, const Tag& tag, const char* operation, const char* mapName) {
  if (!map.emplace(tag.id, tag).second) {
    cstrmbc << "Error! in BcView::" << operation << ", could not add \"" << tag.id
            << "\" attribute to " << mapName << " map" << std::endl;
  }
}

// An icon or value element of a view message.
template <typename Map>
void setTagWithText(Map& map, const TiXmlElement& element, const char* operation,
                    const char* mapName) {
  if (!hasText(element)) {
    // With neither text nor id there is nothing to remove, and the element has no effect.
    if (const char* id = element.Attribute("id")) map.erase(id);
    return;
  }
  typename Map::mapped_type tag;
  tag.read(element);
  insertTag(map, tag, operation, mapName);
}

// The id is checked first because every branch needs it as the key. set is called only for an id
// the map does not hold yet, so the duplicate message of insertTag() does not arise for a plain
// replacement.
template <typename Map, typename SetOperation>
void updateTag(Map& map, const TiXmlElement& element, SetOperation set) {
  const char* id = element.Attribute("id");
  if (id == nullptr) return;
  if (!hasText(element)) {
    map.erase(id);
    return;
  }
  auto found = map.find(id);
  if (found != map.end()) {
    // read() empties the record before filling it, so an attribute the update leaves out is lost
    // rather than kept. The map key stays as first stored: an update for "line01" changes the tag
    // under "line1", whose id field then says "line01".
    found->second.read(element);
  } else {
    set(element);
  }
}

template <typename Map, typename Tag>
void appendTags(const Map& map, std::vector<Tag>& out) {
  for (const auto& entry : map) out.push_back(entry.second);
}

// Numbering starts at 0 for each map. The toString() texts end with a newline, so none is added
// here.
template <typename Map>
void dumpTags(const Map& map, const char* kind, std::ostream& out) {
  int number = 0;
  for (const auto& entry : map) {
    out << "   " << kind << ' ' << std::right << std::setw(2) << std::setfill(' ') << number++
        << ": " << entry.second.toString();
  }
}

// One field of a text form: label and value, padded to width.
void field(std::ostream& out, const char* label, const std::string& value, int width) {
  // The width is a minimum: a longer value is printed whole and pushes the following fields to the
  // right.
  out << label << std::left << std::setw(width) << value;
}

}  // namespace

// " -12px" gives -12, while "", "-" and "x12" give false. out is written only on success, so a
// caller's preset value survives a failure.
bool bcReadDecimal(const std::string& text, long long& out) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  // Far beyond any 32-bit value, and far from overflowing.
  const long long kLimit = 1LL << 40;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Testing after every digit keeps the next multiplication in range: value is at most 2 to the
    // power of 40 before it is multiplied by 10. Range checks for narrower types are left to
    // bcDecimalOr().
    if (value > kLimit) return false;
  }
  out = negative ? -value : value;
  return true;
}

bool BcTextTag::isLineItem() const { return startsWith(id, kLinePrefix) && isDigits(id, kLinePrefixSize); }

// "uID" alone passes as well, since isDigits() accepts an empty rest.
bool BcTextTag::isUidItem() const { return startsWith(id, kUidPrefix) && isDigits(id, sizeof kUidPrefix - 1); }

void BcTextTag::read(const TiXmlElement& element) {
  *this = BcTextTag();
  value = elementText(element);
  copyAttribute(element, "id", id);
  copyAttribute(element, "flag", flag);
  copyAttribute(element, "icnurl", icnurl);
  long long position = 0;
  const char* cposText = element.Attribute("cpos");
  // An unreadable position leaves cpos at 0 and the id untouched.
  if (cposText && bcReadDecimal(cposText, position)) {
    cpos = static_cast<uint32_t>(position);
    // An element that has a position but no id is filed under "cpos", so that it has a key to be
    // found by.
    if (id.empty()) id = "cpos";
  }
  copyAttribute(element, "cflg", cflg);
}

std::string BcTextTag::toString() const {
  std::ostringstream out;
  field(out, "id=", id, 10);
  field(out, " value=", value, 20);
  field(out, " flag=", flag, 5);
  field(out, " cflg=", cflg, 5);
  field(out, " cpos=", std::to_string(cpos), 2);
  out << " icnurl=" << icnurl << '\n';
  return out.str();
}

void BcIconTag::read(const TiXmlElement& element) {
  *this = BcIconTag();
  value = elementText(element);
  copyAttribute(element, "id", id);
  copyAttribute(element, "text", text);
  copyAttribute(element, "url", url);
  copyAttribute(element, "flag", flag);
}

std::string BcIconTag::toString() const {
  std::ostringstream out;
  field(out, "id=", id, 10);
  field(out, " value=", value, 20);
  field(out, " flag=", flag, 5);
  field(out, " text=", text, 16);
  out << " url=" << url << '\n';
  return out.str();
}

void BcValueTag::read(const TiXmlElement& element) {
  *this = BcValueTag();
  value = elementText(element);
  copyAttribute(element, "id", id);
  copyAttribute(element, "min", min);
  copyAttribute(element, "max", max);
}

std::string BcValueTag::toString() const {
  std::ostringstream out;
  field(out, " id    =", id, 10);
  field(out, " value =", value, 20);
  field(out, " min   =", min, 3);
  out << " max   =" << max << '\n';
  return out.str();
}

bool BcTextKeyLess::operator()(const std::string& a, const std::string& b) const {
  // Ids that begin with "line" form one unbroken block in plain string order. Ordering them
  // differently among themselves therefore still agrees with the plain comparison used against
  // other ids, as std::map requires.
  if (!startsWith(a, kLinePrefix) || !startsWith(b, kLinePrefix)) return a < b;
  std::string numberA, numberB;
  bool numberedA = lineDigits(a, numberA);
  bool numberedB = lineDigits(b, numberB);
  // Exactly one of the two has a number, and that one goes first: "line12" comes before both
  // "line" and "linex".
  if (numberedA != numberedB) return numberedA;
  if (!numberedA) return a < b;
  // Digit strings without leading zeros: the shorter is the smaller number.
  if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
  // At equal length, string order is number order. For "line1" and "line01" both digit strings are
  // "1", so neither is less and the map treats them as one key.
  return numberA < numberB;
}

// Unlike icons and values, a text element without text is still stored, with an empty value.
void BcView::setTextTag(const TiXmlElement& element) {
  BcTextTag tag;
  tag.read(element);
  insertTag(textTags_, tag, "setTextTag", "text");
}

void BcView::setIconTag(const TiXmlElement& element) {
  setTagWithText(iconTags_, element, "setIconTag", "icon");
}

void BcView::setValueTag(const TiXmlElement& element) {
  setTagWithText(valueTags_, element, "setValueTag", "value");
}

// Here a missing text does remove the tag, because updateTag() checks for it before setTextTag()
// is reached.
void BcView::updateTextTag(const TiXmlElement& element) {
  updateTag(textTags_, element, [this](const TiXmlElement& e) { setTextTag(e); });
}

void BcView::updateIconTag(const TiXmlElement& element) {
  updateTag(iconTags_, element, [this](const TiXmlElement& e) { setIconTag(e); });
}

void BcView::updateValueTag(const TiXmlElement& element) {
  updateTag(valueTags_, element, [this](const TiXmlElement& e) { setValueTag(e); });
}

BcTextTag BcView::findText(const std::string& id) const {
  auto found = textTags_.find(id);
  return found != textTags_.end() ? found->second : BcTextTag();
}

BcIconTag BcView::findIcon(const std::string& id) const {
  auto found = iconTags_.find(id);
  return found != iconTags_.end() ? found->second : BcIconTag();
}

bool BcView::findValue(const std::string& id, BcValueTag& out) const {
  // Emptying out first keeps a reused record from showing its former content when the id is
  // missing.
  out = BcValueTag();
  auto found = valueTags_.find(id);
  if (found == valueTags_.end()) return false;
  out = found->second;
  return true;
}

// Copies just the value, not the whole tag. An empty result can mean a missing tag or one with
// empty text.
std::string BcView::textValue(const std::string& id) const {
  auto found = textTags_.find(id);
  return found != textTags_.end() ? found->second.value : std::string();
}

std::string BcView::iconValue(const std::string& id) const {
  auto found = iconTags_.find(id);
  return found != iconTags_.end() ? found->second.value : std::string();
}

// BcMsgView has a clear() of its own that hides this one and leaves the maps filled.
void BcView::clear() {
  iconTags_.clear();
  textTags_.clear();
  valueTags_.clear();
}

// List lines come out by number, line2 before line10, because the map is already in that order.
void BcView::textTagList(std::vector<BcTextTag>& out) const { appendTags(textTags_, out); }
void BcView::iconTagList(std::vector<BcIconTag>& out) const { appendTags(iconTags_, out); }
void BcView::valueTagList(std::vector<BcValueTag>& out) const { appendTags(valueTags_, out); }

std::string BcView::dump() const {
  std::ostringstream out;
  dumpTags(textTags_, "txt", out);
  dumpTags(iconTags_, "icn", out);
  dumpTags(valueTags_, "val", out);
  return out.str();
}
