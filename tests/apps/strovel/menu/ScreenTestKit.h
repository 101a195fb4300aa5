// The fixture of the top-menu, provider and result screens: the service
// screen fixture, whose restore recorder also notes whether the keypad had
// its answer before the restore started, and helpers that put the module in
// a play, shuffle, repeat, USB or AirPlay state and read the rows a screen
// opened.
#pragma once

#include <string>
#include <vector>

#include "BcModuleTestAccess.h"
#include "BcReg.h"
#include "ServiceScreenKit.h"

using Replies = std::vector<std::vector<int>>;

class ScreenFixture : public ServiceScreenFixture {
 protected:
  void SetUp() override {
    ServiceScreenFixture::SetUp();
    replyQueuedAtRestore() = false;
    MENU_InstallSystemServices({[] { return restorePending(); }, recordRestore});
  }

  // The module's status view: play state ("play", "pause", "stop"),
  // shuffle and repeat ("", "all" or "single").
  void moduleStatus(const std::string& play, bool shuffle = false, const std::string& repeat = "") {
    std::string xml = "<view id=\"status\"><icon id=\"play\">" + play + "</icon>";
    if (shuffle) xml += "<icon id=\"shuffle\">shuffle</icon>";
    if (!repeat.empty()) xml += "<icon id=\"repeat\" text=\"" + repeat + "\">repeat</icon>";
    xml += "</view>";
    const std::vector<uint8_t> bytes(xml.begin(), xml.end());
    ASSERT_TRUE(streamer.module.processXml(moduleNotification(BC_REG_DRC, bytes)));
  }
  void modulePlays(int cbid) {
    moduleStatus("play");
    streamer.module.setCurrentServiceId(cbid);
  }
  void usbPresent(bool present) { shortWrite(BC_REG_DEV_ATTACH_STATUS, present ? 1 : 0); }
  // The module's AirPlay stream status: 6 started, 7 stopped.
  void airPlayStreaming(bool streaming) {
    shortWrite(BC_REG_AIRPLAY_STREAM_STATUS, streaming ? 6 : 7);
  }

  // The rows of the session's current level, their texts and their flags.
  static std::vector<MenuItem> rows(StreamSession& session) {
    std::vector<MenuItem> all;
    session.currentContext().getChoiceList(all);
    return all;
  }
  static std::vector<std::string> rowTexts(StreamSession& session) {
    std::vector<std::string> texts;
    for (const MenuItem& row : rows(session)) texts.push_back(row.description());
    return texts;
  }
  static std::vector<std::string> rowFlags(StreamSession& session) {
    std::vector<std::string> flags;
    for (const MenuItem& row : rows(session)) flags.push_back(row.flags());
    return flags;
  }

  // Whether the session's machine had a reply queued when the restore began.
  static bool& replyQueuedAtRestore() {
    static bool queued = false;
    return queued;
  }

 private:
  static void recordRestore(int mode, StreamSession& session) {
    replyQueuedAtRestore() = registeredMachine(session.name()).hasQueued();
    restores().push_back({mode, session.name()});
  }
  void shortWrite(uint8_t reg, uint8_t value) {
    BcCmd cmd;
    cmd.setType(BC_CMD_SHORT_WRITE);
    cmd.setReg(reg);
    cmd.setData(&value, 1);
    streamer.module.processCommand(cmd);
  }
};
