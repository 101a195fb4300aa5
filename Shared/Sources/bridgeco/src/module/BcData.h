// The cache of what one streaming module last showed: its nine DRC views and
// a few register values, with the queries the rest of the program asks of
// them. Nothing here expires or is saved: each entry keeps the last value the
// module reported until a new one replaces it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BcMsgView.h"
#include "BcView.h"

class BcData {
 public:
  BcView& browseView() { return browseView_; }
  BcView& configView() { return configView_; }
  BcView& contextView() { return contextView_; }
  BcView& editView() { return editView_; }
  BcMsgView& msgView() { return msgView_; }
  BcView& playView() { return playView_; }
  BcView& ratingView() { return ratingView_; }
  BcView& statusView() { return statusView_; }
  BcView& welcomeView() { return welcomeView_; }
  const BcView& browseView() const { return browseView_; }
  const BcMsgView& msgView() const { return msgView_; }
  const BcView& playView() const { return playView_; }
  const BcView& statusView() const { return statusView_; }
  // The view of a BcViewType (the tags of the message view); null for
  // BC_VIEW_UNKNOWN and every other number.
  BcView* view(int type);

  uint32_t acpSessionStatus() const { return acpSessionStatus_; }
  std::string deviceName() const { return deviceName_; }
  uint32_t deviceStatus() const { return deviceStatus_; }
  int32_t cbid() const { return cbid_; }
  bool usbPresent() const { return usbPresent_; }
  uint32_t timePosition() const { return timePosition_; }
  uint8_t whaZoneControlStatus() const { return whaZoneControlStatus_; }
  uint8_t currStreamMimeType() const { return currStreamMimeType_; }
  std::string currStreamTitle() const { return currStreamTitle_; }
  std::string currStreamUrl() const { return currStreamUrl_; }

  void setAcpSessionStatus(uint32_t status) { acpSessionStatus_ = status; }
  void setDeviceName(const std::string& name) { deviceName_ = name; }
  void setDeviceStatus(uint32_t status) { deviceStatus_ = status; }
  void setCbid(int32_t cbid) { cbid_ = cbid; }
  void setUsbPresent(bool present) { usbPresent_ = present; }
  void setTimePosition(uint32_t position) { timePosition_ = position; }
  void setWhaZoneControlSettings(uint8_t settings) { whaZoneControlSettings_ = settings; }
  void setWhaZoneControlStatus(uint8_t status) { whaZoneControlStatus_ = status; }
  void setCurrStreamMimeType(uint8_t type) { currStreamMimeType_ = type; }
  void setSpotify(bool on) { spotify_ = on; }
  void setSpotifyPlaybackStatus(bool on) { spotifyPlaybackStatus_ = on; }
  void setCurrStreamTitle(const std::string& title) { currStreamTitle_ = title; }
  void setCurrStreamUrl(const std::string& url) { currStreamUrl_ = url; }

  // Status view.
  std::string playState() const { return statusView_.iconValue("play"); }
  bool isPlaying() const { return playState() == "play"; }
  bool isPaused() const { return playState() == "pause"; }
  bool isPlayEmpty() const { return playState() == "empty"; }
  std::string curPlayId() const { return statusView_.findIcon("curPlayId").text; }
  std::string controlPause() const { return statusView_.iconValue("controlPause"); }
  bool isBusy() const;
  // The list position; 0, with a line on "cstrmbc", when the status view has
  // none.
  uint32_t listPos() const;

  // Play view.
  std::string track() const { return playView_.textValue("track"); }
  std::string channel() const { return playView_.textValue("channel"); }
  std::string artist() const { return playView_.textValue("artist"); }
  std::string album() const { return playView_.textValue("album"); }

  // Browse view.
  int32_t viewCbid() const;
  // The list lines by line number, and the entry ids in plain string order.
  std::vector<BcTextTag> lineItems() const;
  std::vector<BcTextTag> uidItems() const;
  // Line i of lineItems(), or an empty tag.
  BcTextTag lineAt(size_t i) const;
  // The first text tag, of any id, flagged as selected, or an empty tag.
  BcTextTag selectedLine() const;
  // The largest line number, 0 without lines.
  uint32_t maxLineNumber() const;
  // N of "line<N>"; 0, with a line on "cstrmbc", for a tag that is no line.
  static uint32_t lineNumber(const BcTextTag& tag);

  // The views that hold tags, then the device name and USB presence.
  std::string dump() const;

 private:
  BcView browseView_;
  BcView configView_;
  BcView contextView_;
  BcView editView_;
  BcMsgView msgView_;
  BcView playView_;
  BcView ratingView_;
  BcView statusView_;
  BcView welcomeView_;
  uint32_t acpSessionStatus_ = 0;
  std::string deviceName_;
  uint32_t deviceStatus_ = 0;
  int32_t cbid_ = 0;
  bool usbPresent_ = false;
  uint32_t timePosition_ = 0;
  uint8_t whaZoneControlSettings_ = 0;
  uint8_t whaZoneControlStatus_ = 0;
  uint8_t currStreamMimeType_ = 0;
  bool spotify_ = false;
  bool spotifyPlaybackStatus_ = false;
  std::string currStreamTitle_;
  std::string currStreamUrl_;
};
