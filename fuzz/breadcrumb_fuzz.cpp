// Stored breadcrumbs and restore rows as flash, favourites or a client may
// leave them: arbitrary texts through the breadcrumb parse and the
// Streamer's unpack, and arbitrary rows through save, read, the restore
// decision and the restore itself. No fatal check may be reachable; a text
// that parses survives a round trip through its canonical form, and a saved
// row reads back as it was written (a breadcrumb too long for its leaf
// empty).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BcModule.h"
#include "BcReg.h"
#include "BreadCrumb.h"
#include "Locale.h"
#include "RestoreTree.h"
#include "Streamer.h"
#include "StubScreen.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

class FuzzStreamer : public Streamer {
 public:
  FuzzStreamer(QVTree& tree, MainMenu& menu) : Streamer("strovel", tree, menu) {}
  BcModule& bcModule() override { return module; }
  void queueOnTaskProc(const StreamerTask&) override { ++tasks; }
  void postToTaskProc(const Msg&) override { ++messages; }
  BcModule module;
  int tasks = 0;
  int messages = 0;
};

struct World {
  World() {
    std::string selection = "Pandora:TuneIn:SiriusXM:vTuner:Media Server:USB:";
    menu.setSelected(selection);
    for (StubScreen* screen :
         {&nowPlaying, &party, &pandora, &tuneIn, &sirius, &vTuner, &media, &usb})
      mainScreen.add(screen, 1);
    streamer.add(&mainScreen, 1);
  }
  Locale locale;
  RestoreTree tree;
  MainMenu menu;
  FuzzStreamer streamer{tree, menu};
  StubScreen mainScreen{"Main Menu"};
  StubScreen nowPlaying{"Now Playing"};
  StubScreen party{"Party", MenuItemType_Menu, ProviderMode_Party};
  StubScreen pandora{"Pandora", MenuItemType_Menu, ProviderMode_Pandora};
  StubScreen tuneIn{"TuneIn", MenuItemType_Menu, ProviderMode_TuneIn};
  StubScreen sirius{"SiriusXM", MenuItemType_Menu, ProviderMode_SiriusXM};
  StubScreen vTuner{"vTuner", MenuItemType_Menu, ProviderMode_VTuner};
  StubScreen media{"Media Server", MenuItemType_Menu, ProviderMode_MediaServer};
  StubScreen usb{"USB", MenuItemType_Menu, ProviderMode_Usb};
  StreamSession keypad{"fuzz:keypad", streamer};
};

std::string hex(unsigned value, const char* format = "%x") {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The text BREADCRUMB_Pack would write for the parsed elements.
std::string canonical(const BreadCrumbList& items, bool hasPlayId) {
  std::string text = hex(static_cast<unsigned>(items[0].second)) + "]";
  const size_t levels = items.size() - (hasPlayId ? 1 : 0);
  for (size_t i = 1; i < levels; ++i) {
    text += hex(static_cast<unsigned>(items[i].first), "%02x") +
            hex(static_cast<unsigned>(items[i].second)) + ":";
  }
  if (hasPlayId) text += "pid=" + items.back().text;
  return text;
}

void fuzzText(World& world, const std::string& text) {
  BreadCrumbList items;
  bool hasPlayId = false;
  if (BREADCRUMB_Parse(text, items, &hasPlayId)) {
    check(!items.empty());
    BreadCrumbList again;
    check(BREADCRUMB_Parse(canonical(items, hasPlayId), again));
    check(again == items);
    BreadCrumbList moved;
    check(BREADCRUMB_Parse(BREADCRUMB_ReplaceTopMenuId(text, 0x5a), moved));
    check(moved.size() == items.size());
  } else {
    check(items.empty());
  }
  BreadCrumbList unpacked;
  world.streamer.unpackBreadCrumbs(text, unpacked);
  check(unpacked.size() == items.size());
}

void fuzzRow(World& world, const std::vector<std::string>& fields, uint8_t mode, uint8_t mime,
             uint8_t account) {
  StreamerRestoreObject o;
  o.mode = mode % 17 - 1;  // -1 to 15, both ends outside the rows
  o.mimeType = mime;
  o.title = fields[0];
  o.url = fields[1];
  o.breadCrumbs = fields[2];
  o.playId = fields[3];
  world.streamer.module.acctStatus(BC_SERVICE_PANDORA, account & 1);
  if (world.streamer.saveServiceRestore(o)) {
    StreamerRestoreObject read;
    world.streamer.getServiceRestore(read, o.mode);
    check(read.title == o.title && read.url == o.url && read.mimeType == o.mimeType &&
          read.playId == o.playId);
    check(read.breadCrumbs == o.breadCrumbs || read.breadCrumbs.empty());
  }
  StreamerRestoreObject read;
  world.streamer.getServiceRestore(read, o.mode);
  world.streamer.canRestore(o.mode);
  o.useUrl = (account & 2) != 0;
  world.keypad.clear();
  world.streamer.restore(o, world.keypad);
  world.streamer.restore(read, world.keypad);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  if (size < 3) return 0;
  const uint8_t mode = data[0];
  const uint8_t mime = data[1];
  const uint8_t account = data[2];
  const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  fuzzText(*world, rest);
  // The row: four fields separated by line ends.
  std::vector<std::string> fields(4);
  size_t field = 0;
  for (char c : rest) {
    if (c == '\n' && field + 1 < fields.size()) {
      ++field;
    } else {
      fields[field] += c;
    }
  }
  for (const std::string& text : fields) fuzzText(*world, text);
  fuzzRow(*world, fields, mode, mime, account);
  return 0;
}
