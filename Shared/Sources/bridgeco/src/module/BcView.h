// One DRC view of the streaming module as strovel caches it: the tags of one
// XML view, kept by id in three maps (text, icon and value tags). The module
// sends a view whole or patches it with updates; both arrive as XML elements
// whose attributes and text fill the tag records below.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;

// The views the module sends, by the "id" of their top element.
enum BcViewType : int {
  BC_VIEW_BROWSE = 1,
  BC_VIEW_CONFIG = 2,
  BC_VIEW_CONTEXT = 3,
  BC_VIEW_EDIT = 4,
  BC_VIEW_MSG = 5,
  BC_VIEW_PLAY = 6,
  BC_VIEW_RATING = 7,
  BC_VIEW_STATUS = 8,
  BC_VIEW_WELCOME = 9,
  BC_VIEW_UNKNOWN = 10,
};

// Reads a decimal number as a decimal input stream does: leading white space
// skipped, an optional sign, digits up to the first other character. False
// when the text does not start with a number or the number does not fit.
bool bcReadDecimal(const std::string& text, long long& out);

// The number in the text, or fallback when there is none or it does not fit
// T. Every number of a view comes from the module, so nothing here is fatal.
template <typename T>
T bcDecimalOr(const std::string& text, T fallback) {
  static_assert(sizeof(T) <= sizeof(int32_t), "the range check needs a wider reading");
  long long value = 0;
  if (!bcReadDecimal(text, value)) return fallback;
  if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
      value > static_cast<long long>(std::numeric_limits<T>::max())) {
    return fallback;
  }
  return static_cast<T>(value);
}

struct BcTextTag {
  std::string id;
  std::string value;
  std::string flag;  // contains "s" on the selected browse line
  std::string cflg;
  std::string icnurl;
  uint32_t cpos = 0;

  // "line" followed by digits only ("line" alone too).
  bool isLineItem() const;
  // "uID" followed by digits only.
  bool isUidItem() const;
  bool isSelected() const { return flag.find('s') != std::string::npos; }
  // Empties the tag, then takes the element's text and attributes.
  void read(const TiXmlElement& element);
  std::string toString() const;
};

struct BcIconTag {
  std::string id;
  std::string value;  // the icon's state word, such as "play"
  std::string flag;
  std::string text;
  std::string url;

  void read(const TiXmlElement& element);
  std::string toString() const;
};

struct BcValueTag {
  std::string id;
  std::string value;  // a decimal number as text
  std::string min;
  std::string max;

  void read(const TiXmlElement& element);
  std::string toString() const;
};

// Orders text tag ids so that list lines follow their numbers: line2 before
// line10, line1 and line01 the same key. Any other pair compares as plain
// strings; a "line" id without a number comes after the numbered ones.
struct BcTextKeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class BcView {
 public:
  using IconMap = std::map<std::string, BcIconTag>;
  using TextMap = std::map<std::string, BcTextTag, BcTextKeyLess>;
  using ValueMap = std::map<std::string, BcValueTag>;

  // One element of a view message: adds its tag. An existing id keeps its
  // first tag, with a line on "cstrmbc". An icon or value element without
  // text removes the tag of its id instead.
  void setTextTag(const TiXmlElement& element);
  void setIconTag(const TiXmlElement& element);
  void setValueTag(const TiXmlElement& element);

  // One element of an update message: an element without an id is ignored,
  // one without text removes its tag, one naming an existing tag replaces
  // that tag's content, any other is added.
  void updateTextTag(const TiXmlElement& element);
  void updateIconTag(const TiXmlElement& element);
  void updateValueTag(const TiXmlElement& element);

  // A copy of the tag, or an empty tag when there is none.
  BcTextTag findText(const std::string& id) const;
  BcIconTag findIcon(const std::string& id) const;
  // Empties out, then copies the tag into it; false when there is none.
  bool findValue(const std::string& id, BcValueTag& out) const;

  // The text of an element's text tag or icon's value, empty when missing;
  // the lookups that the queries make most.
  std::string textValue(const std::string& id) const;
  std::string iconValue(const std::string& id) const;

  void clear();

  // Append every tag of one map, in key order.
  void textTagList(std::vector<BcTextTag>& out) const;
  void iconTagList(std::vector<BcIconTag>& out) const;
  void valueTagList(std::vector<BcValueTag>& out) const;

  const TextMap& textTags() const { return textTags_; }

  // Every tag, one line each ("   txt  0: ..."); empty for an empty view.
  std::string dump() const;

 private:
  IconMap iconTags_;
  TextMap textTags_;
  ValueMap valueTags_;
};
