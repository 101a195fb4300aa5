/*
 * Applies XML view messages to the cached views and answers questions from that cache. processXml
 * parses a message, has followsViewGrammar check all of it, then passes each top element to
 * applyViewElement, which saves the old play or status view, patches the cache through
 * drcViewUpdate and calls the view's hook through dispatchView. The hooks record which screen is
 * current. parseTimeUpdate and isListPosUpdate work on the raw text instead and leave the cache
 * alone.
 */
#include "BcModule.h"

#include <tinyxml.h>

#include <algorithm>
#include <iterator>

#include "dbstrm.h"

namespace {

// These are matched byte for byte, so other quotes or spacing do not match. The two value starts
// leave out the closing '>' because more attributes may follow the id.
const char kPlayUpdateStart[] = "<update id=\"play\">";
const char kTimeValueStart[] = "<value id=\"timep\"";
const char kStatusUpdateStart[] = "<update id=\"status\">";
const char kListPosValueStart[] = "<value id=\"listpos\"";

// The order must follow the BC_VIEW_ constants, because viewTypeFromName adds the index to
// BC_VIEW_BROWSE: "play" at index 5 gives BC_VIEW_BROWSE + 5.
const char* const kViewNames[] = {"browse", "config",  "context", "edit",   "msg",
                                  "play",   "rating",  "status",  "welcome"};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool isChildName(const std::string& name) { return name == "icon" || name == "text" || name == "value"; }

}  // namespace

// The browse, msg and play hooks set viewType_ themselves, so an override that does not call the
// base version leaves the previous type in place.
void BcModule::browseViewReceived() { viewType_ = BC_VIEW_BROWSE; }

void BcModule::msgViewReceived() {
  viewType_ = BC_VIEW_MSG;
  // The same screen id and text as the rebuild that stored the view, now
  // with the replacement texts of the screens that have them.
  BcMsgView& msg = data_.msgView();
  msg.set(BcMsgView::screenIdOf(msg), BcMsgView::lineText(msg));
}

void BcModule::playViewReceived() { viewType_ = BC_VIEW_PLAY; }

// viewType_ stays as it is, so a status message that arrives while browsing leaves isBrowseView()
// true.
void BcModule::statusViewReceived() {}

int BcModule::viewTypeFromName(const std::string& name) {
  for (int i = 0; i < static_cast<int>(std::size(kViewNames)); ++i) {
    if (name == kViewNames[i]) return BC_VIEW_BROWSE + i;
  }
  return BC_VIEW_UNKNOWN;
}

void BcModule::dispatchView(int type) {
  switch (type) {
    case BC_VIEW_BROWSE: browseViewReceived(); break;
    case BC_VIEW_MSG: msgViewReceived(); break;
    case BC_VIEW_PLAY: playViewReceived(); break;
    case BC_VIEW_STATUS: statusViewReceived(); break;
    default: break;
  }
}

bool BcModule::processXml(const BcCmd& cmd) {
  std::string text = cmd.getString();
  // Cleared before parsing, so after a rejected message both previous views are empty too,
  // although the cache is unchanged.
  prevPlayView_.clear();
  prevStatusView_.clear();

  TiXmlDocument document;
  // The count comes before Parse because the limit is there to bound the parser's recursion; 8192
  // '<' characters still pass, 8193 do not.
  bool parsed = static_cast<size_t>(std::count(text.begin(), text.end(), '<')) <= kMaxXmlMarkup;
  if (parsed) {
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    parsed = !document.Error();
  }
  if (!parsed) {
    cbcrx << "BcModule::processXml()Dropping erroneous xml string" << std::endl;
    cbcrx << text << std::endl;
    return false;
  }
  // Checked whole before anything is applied, so a rejected message leaves
  // the cache as it was.
  if (!followsViewGrammar(document)) return false;

  for (const TiXmlElement* element = document.FirstChildElement(); element;
       element = element->NextSiblingElement()) {
    applyViewElement(*element);
  }
  return true;
}

bool BcModule::followsViewGrammar(const TiXmlDocument& document) {
  for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
    const TiXmlElement* element = node->ToElement();
    // XML comments, declarations and bare text are nodes but not elements, so a message that opens
    // with an XML declaration is rejected as a whole.
    if (element == nullptr) {
      cbcrx << "BcModule::processXml(), TiXmlNode \"" << node->Value()
            << "\" converts to NULL TiXmlElement." << std::endl;
      return false;
    }
    std::string name = element->Value();
    if (name != "view" && name != "update") {
      cbcrx << "BcModule::processXml(), unknown top tag \"" << name << "\"" << std::endl;
      return false;
    }
    const char* id = element->Attribute("id");
    if (id == nullptr || viewTypeFromName(id) == BC_VIEW_UNKNOWN) {
      cbcrx << "BcModule::processXml() unknown veiwType \"" << BC_VIEW_UNKNOWN << "\"" << std::endl;
      return false;
    }
    // Only direct children are checked; what stands inside an icon, text or value element is left
    // to the tag setters.
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
      if (child->ToElement() == nullptr || !isChildName(child->Value())) {
        cbcrx << "BcModule::drcViewUpdate(), unknown tag \"" << child->Value() << "\"" << std::endl;
        return false;
      }
    }
  }
  return true;
}

void BcModule::applyViewElement(const TiXmlElement& element) {
  bool isView = std::string(element.Value()) == "view";
  // Building the name from the attribute needs a non-null id, and the cache lookup below needs a
  // known type; followsViewGrammar has ensured both.
  int type = viewTypeFromName(element.Attribute("id"));
  // The copies must be taken before the view is cleared or patched, or the same... comparisons
  // would find no difference.
  if (type == BC_VIEW_PLAY) prevPlayView_ = data_.playView();
  if (type == BC_VIEW_STATUS) prevStatusView_ = data_.statusView();

  // The checks are done, so the cached view is patched in place.
  BcView& view = *data_.view(type);
  // A view element replaces the whole screen, while an update keeps the tags it does not mention.
  if (isView) view.clear();
  for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
    drcViewUpdate(*child, view, isView);
  }
  // The rebuild must precede the hook, since msgViewReceived reads the screen id and text that it
  // stores.
  if (type == BC_VIEW_MSG) data_.msgView().rebuild();
  dispatchView(type);
}

bool BcModule::drcViewUpdate(const TiXmlElement& child, BcView& view, bool isView) {
  std::string name = child.Value();
  if (name == "icon") {
    isView ? view.setIconTag(child) : view.updateIconTag(child);
  } else if (name == "text") {
    isView ? view.setTextTag(child) : view.updateTextTag(child);
  } else if (name == "value") {
    isView ? view.setValueTag(child) : view.updateValueTag(child);
  } else {
    // processXml has already screened the tag names, so this branch serves direct callers.
    cbcrx << "BcModule::drcViewUpdate(), unknown tag \"" << name << "\"" << std::endl;
    return false;
  }
  return true;
}

bool BcModule::parseTimeUpdate(const BcCmd& cmd, unsigned& time) {
  std::string text = cmd.getString();
  if (!contains(text, kPlayUpdateStart)) return false;
  size_t start = text.find(kTimeValueStart);
  if (start == std::string::npos) return false;
  size_t open = text.find('>', start);
  if (open == std::string::npos) return false;
  size_t close = text.find('<', open + 1);
  // The number runs to the next '<', or to the end of the text when none follows: a "timep" value
  // holding 83 before its closing tag yields "83".
  std::string number = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  time = bcDecimalOr<uint32_t>(number, 0);
  return true;
}

bool BcModule::isListPosUpdate(const BcCmd& cmd) {
  std::string text = cmd.getString();
  return contains(text, kStatusUpdateStart) && contains(text, kListPosValueStart);
}

bool BcModule::sameText(const std::string& id, const BcView& a, const BcView& b) {
  return a.textValue(id) == b.textValue(id);
}

// Only the value part is compared, so two tags that differ just in max count as the same.
bool BcModule::sameValue(const std::string& id, const BcView& a, const BcView& b) {
  BcValueTag tagA, tagB;
  a.findValue(id, tagA);
  b.findValue(id, tagB);
  return tagA.value == tagB.value;
}

bool BcModule::sameIconValue(const std::string& id, const BcView& a, const BcView& b) {
  return a.iconValue(id) == b.iconValue(id);
}

bool BcModule::sameIconText(const std::string& id, const BcView& a, const BcView& b) {
  return a.findIcon(id).text == b.findIcon(id).text;
}

bool BcModule::sameIconUrl(const std::string& id, const BcView& a, const BcView& b) {
  return a.findIcon(id).url == b.findIcon(id).url;
}

int BcModule::shuffleMode() const {
  return data_.statusView().iconValue("shuffle") == "shuffle" ? BcShuffleMode::On : BcShuffleMode::Off;
}

int BcModule::repeatMode() const {
  BcIconTag repeat = data_.statusView().findIcon("repeat");
  if (repeat.value != "repeat") return BC_REPEAT_OFF;
  // Once the icon's value is "repeat", any text other than "all", an empty one included, means a
  // single-track repeat.
  return repeat.text == "all" ? BC_REPEAT_ALL : BC_REPEAT_SINGLE;
}

int BcModule::currentListPos() const {
  BcValueTag listpos;
  data_.statusView().findValue("listpos", listpos);
  return bcDecimalOr<int32_t>(listpos.value, -1);
}

// The maximum comes from the same "listpos" tag as the position: a value of 3 with max 12 gives 3
// from currentListPos and 12 here.
int BcModule::listPosMax() const {
  BcValueTag listpos;
  data_.statusView().findValue("listpos", listpos);
  return bcDecimalOr<int32_t>(listpos.max, -1);
}

std::string BcModule::browseScreenIdText() const { return data_.browseView().textValue("scrid"); }

int BcModule::browseScreenId() const { return bcDecimalOr<int32_t>(browseScreenIdText(), 0); }

bool BcModule::findBrowseLine(const std::string& text, BcTextTag& line) const {
  for (const BcTextTag& candidate : data_.lineItems()) {
    // The comparison is exact, so case and blanks must match the cached line.
    if (candidate.value == text) {
      line = candidate;
      return true;
    }
  }
  return false;
}

int BcModule::currentServiceId() const {
  // The stream type takes precedence over the cached id, so setCurrentServiceId does not change
  // the result while an AirPlay or Spotify type is set.
  if (streamFileType_ == kAirPlayStreamType) return BC_CBID_AIRPLAY;
  if (streamFileType_ == kSpotifyStreamType) return BC_CBID_SPOTIFY;
  return data_.cbid();
}

std::ostream& operator<<(std::ostream& out, const BcModule& module) { return out << module.data().dump(); }
