/*
 * Derives answers from the cached views at call time: tags are looked up by id or filtered by
 * kind, and their text is converted to numbers. No result is stored, so an answer follows the view
 * as last patched. The line queries build on lineItems(), which returns copies that stay valid
 * when the view changes.
 */
#include "BcData.h"

#include <algorithm>
#include <sstream>

#include "dbstrm.h"

// The pointer leads into this object, so writing through it changes the cache itself.
BcView* BcData::view(int type) {
  switch (type) {
    case BC_VIEW_BROWSE: return &browseView_;
    case BC_VIEW_CONFIG: return &configView_;
    case BC_VIEW_CONTEXT: return &contextView_;
    case BC_VIEW_EDIT: return &editView_;
    case BC_VIEW_MSG: return &msgView_;
    case BC_VIEW_PLAY: return &playView_;
    case BC_VIEW_RATING: return &ratingView_;
    case BC_VIEW_STATUS: return &statusView_;
    case BC_VIEW_WELCOME: return &welcomeView_;
    default: return nullptr;
  }
}

bool BcData::isBusy() const {
  BcValueTag busy;
  // A missing tag means not busy; a tag with any value but exactly "0", even an empty one, means
  // busy.
  return statusView_.findValue("busy", busy) && busy.value != "0";
}

uint32_t BcData::listPos() const {
  BcValueTag listpos;
  if (!statusView_.findValue("listpos", listpos)) {
    cstrmbc << "Unable to find listpos" << std::endl;
    return 0;
  }
  return bcDecimalOr<uint32_t>(listpos.value, 0);
}

int32_t BcData::viewCbid() const { return bcDecimalOr<int32_t>(browseView_.textValue("cbid"), 0); }

std::vector<BcTextTag> BcData::lineItems() const {
  std::vector<BcTextTag> lines;
  for (const auto& entry : browseView_.textTags()) {
    if (entry.second.isLineItem()) lines.push_back(entry.second);
  }
  return lines;
}

std::vector<BcTextTag> BcData::uidItems() const {
  std::vector<BcTextTag> uids;
  for (const auto& entry : browseView_.textTags()) {
    if (entry.second.isUidItem()) uids.push_back(entry.second);
  }
  return uids;
}

BcTextTag BcData::lineAt(size_t i) const {
  // The whole list is copied for one line, so a loop over lines does better with a single
  // lineItems() call.
  std::vector<BcTextTag> lines = lineItems();
  return i < lines.size() ? lines[i] : BcTextTag();
}

BcTextTag BcData::selectedLine() const {
  for (const auto& entry : browseView_.textTags()) {
    if (entry.second.isSelected()) return entry.second;
  }
  return BcTextTag();
}

uint32_t BcData::maxLineNumber() const {
  uint32_t highest = 0;
  // The numbers may have gaps, so the count will not do: line3 and line7 give 7, not 2.
  for (const BcTextTag& line : lineItems()) highest = std::max(highest, lineNumber(line));
  return highest;
}

uint32_t BcData::lineNumber(const BcTextTag& tag) {
  if (!tag.isLineItem()) {
    cstrmbc << "Unable to get line number" << std::endl;
    return 0;
  }
  // sizeof counts the terminating zero, so 5 - 1 = 4 characters are cut and "line12" gives 12.
  return bcDecimalOr<uint32_t>(tag.id.substr(sizeof "line" - 1), 0);
}

std::string BcData::dump() const {
  struct Named {
    const char* name;
    const BcView& view;
  } views[] = {{"Browse", browseView_}, {"Config", configView_}, {"Context", contextView_},
               {"Edit", editView_},     {"Msg", msgView_},       {"Play", playView_},
               {"Rating", ratingView_}, {"Status", statusView_}, {"Welcome", welcomeView_}};
  std::ostringstream out;
  out << "BcData Views:\n";
  bool anyTags = false;
  for (const Named& named : views) {
    std::string viewDump = named.view.dump();
    if (viewDump.empty()) continue;
    anyTags = true;
    out << named.name << '\n' << viewDump;
  }
  if (!anyTags) out << "<< All Views are empty >>\n";
  out << "Device Name: " << deviceName_ << '\n';
  out << "USB Present: " << (usbPresent_ ? "Yes" : "No") << '\n';
  return out.str();
}
