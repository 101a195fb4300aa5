// The module task against a simulated module with Pandora's station menus
// (a create row, stations, the options of a station with rename and delete)
// and a TuneIn list, with the station services recorded.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ModuleTaskFlow.h"

namespace flow {

using Keys = std::vector<std::string>;

// Pandora with a create row, eight stations and the options a station
// offers (rename, delete with its confirmation), and a TuneIn list.
inline constexpr const char* kStationMenu = R"({
  "home": "top",
  "sources": {"26": "pandora", "24": "tunein"},
  "lists": {
    "top": {"title": "Home", "scrid": "89", "rows": [
      {"text": "Pandora", "open": "pandora"}, {"text": "TuneIn", "open": "tunein"}]},
    "pandora": {"title": "Stations", "scrid": "102.1", "cbid": 26, "options": "options", "rows": [
      {"text": "Create Station",
       "message": {"scrid": 232, "text": "PandoraSearch Waiting for search string"}},
      {"text": "Rock Classics", "play": true, "id": "s1"},
      {"text": "Station {n}", "count": 7, "play": true}]},
    "options": {"title": "Options", "scrid": "122.1", "cbid": 26, "rows": [
      {"text": "Bookmark Song"},
      {"text": "Rename Station", "message": {"scrid": 232, "text": "PandoraRenameFunction"}},
      {"text": "Delete Station", "open": "confirm"}]},
    "confirm": {"title": "Delete Station", "scrid": "122.2", "cbid": 26, "rows": [
      {"text": "Yes", "open": "pandora"}, {"text": "No"}]},
    "tunein": {"title": "TuneIn", "scrid": "102.1", "cbid": 24, "rows": [
      {"text": "Rock FM", "play": true, "id": "t1"}, {"text": "Jazz 24", "play": true, "id": "t2"}]}
  }
})";

struct StationSeams {
  std::vector<bool> pandoraAvailable;
  int breadCrumbsCleared = 0;
};
inline StationSeams& stationSeams() {
  static StationSeams instance;
  return instance;
}

class StationFlowTest : public ModuleTaskFlowTest {
 protected:
  void SetUp() override {
    ModuleTaskFlowTest::SetUp();
    useMenu(kStationMenu);
    STREAMER_InstallModuleTaskStationServices(
        {[](bool available) { stationSeams().pandoraAvailable.push_back(available); },
         [] { ++stationSeams().breadCrumbsCleared; }});
  }
  void TearDown() override {
    STREAMER_ResetModuleTaskStationServices();
    stationSeams() = StationSeams();
    std::remove(stationMenu_.c_str());
  }

  // The module browses this menu from its home list on.
  void useMenu(const std::string& json) {
    stationMenu_ = "/tmp/bctask-station-" + std::to_string(getpid()) + ".json";
    std::ofstream(stationMenu_) << json;
    command("menu " + stationMenu_);
  }
  ModuleTaskScreens& screens() { return task().serviceScreens(); }

  // Opens a source's list on the module; its status names the source.
  void enter(int cbid) {
    module_->drcCmdGoTo(cbid);
    ASSERT_TRUE(serveUntil([&] {
      return module_->viewCbid() == cbid &&
             module_->data().statusView().textValue("cbid") == std::to_string(cbid);
    }));
    settle();
  }
  // Plays the source's row at the index and shows its play view.
  void play(int cbid, unsigned index) {
    enter(cbid);
    if (index > 0) module_->scrollLines(static_cast<int>(index));
    module_->drcCmdRightArrow();
    ASSERT_TRUE(serveUntil([&] { return module_->isPlaying(); }));
    module_->setCurrentServiceId(cbid);
    // A row that starts plays with its play view showing.
    ASSERT_TRUE(serveUntil([&] { return module_->isPlayView(); }));
    settle();
    ui_.received.clear();
    sys_.received.clear();
  }
  // The keypad's session walked down through rows of these titles.
  void descend(const std::vector<std::string>& titles) {
    keypad_.clear();
    for (const std::string& title : titles) {
      keypad_.currentContext().addStartChoice(MenuItem(0, title, &streamer()), -1);
      keypad_.currentContext().selectedItem(0);
      keypad_.pushContext();
    }
  }
  // The screen the module task last opened in the session.
  static MenuExtension* shown(StreamSession& session) {
    if (session.contextCount() < 2) return nullptr;
    const MenuItem& item = (session.end() - 2)->selected();
    return item.hasNoScreen() ? nullptr : item.mx();
  }
  std::vector<Msg> eventsOf(const Subscriber& machine, int event) {
    std::vector<Msg> found;
    for (const Msg& msg : machine.received)
      if (msg.event == event) found.push_back(msg);
    return found;
  }
  void message(const std::string& text) {
    command("message " + text);
    ASSERT_TRUE(serveUntil([&] { return module_->isMsgView(); }));
    settle();
  }

  std::string stationMenu_;
};

}  // namespace flow
