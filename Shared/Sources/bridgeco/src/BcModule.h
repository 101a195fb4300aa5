// strovel's proxy of one streaming module: keeps what the module last
// reported and answers the rest of the program's questions about it. This
// part holds the DRC views: the module describes its screens as XML views on
// register 71, which processXml applies to the view cache (BcData), and the
// view hooks tell subclasses which view arrived.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "BcCmd.h"
#include "BcDRC.h"
#include "BcData.h"
#include "BcMsgView.h"
#include "BcView.h"

class TiXmlDocument;
class TiXmlElement;

class BcModule {
 public:
  // Stream file types that no content browser serves, and the service ids
  // the proxy gives them.
  static constexpr char kAirPlayStreamType = 0x2a;
  static constexpr char kSpotifyStreamType = 0x2e;
  // A message with more markup than this ('<' characters, two per element)
  // is far beyond any view the module shows and is dropped unparsed, so the
  // parser's recursion stays shallow whatever the module sends.
  static constexpr size_t kMaxXmlMarkup = 8192;

  // A proxy with an empty cache and no link to a module.
  BcModule() = default;
  virtual ~BcModule() = default;
  BcModule(const BcModule&) = delete;
  BcModule& operator=(const BcModule&) = delete;

  // View hooks, called after a view of their type has been stored.
  virtual void browseViewReceived();
  virtual void msgViewReceived();
  virtual void playViewReceived();
  virtual void statusViewReceived();

  // Applies one DRC XML message (the packet's text up to its first zero
  // byte) to the view cache. False, with the cache unchanged and one line on
  // "cbcrx", for a message that does not parse or breaks the view grammar.
  bool processXml(const BcCmd& cmd);
  // Applies one child element of a view (isView) or update element; false
  // for an element that is no icon, text or value.
  bool drcViewUpdate(const TiXmlElement& child, BcView& view, bool isView);
  static int viewTypeFromName(const std::string& name);
  // Calls the hook of a view type; types without one call nothing.
  void dispatchView(int type);

  // Tests on the raw text of a register-71 message, cheaper than parsing.
  // The "timep" number of a play update.
  static bool parseTimeUpdate(const BcCmd& cmd, unsigned& time);
  static bool isListPosUpdate(const BcCmd& cmd);

  // A part of the tag named id that is the same in both views (a missing tag
  // counts as an empty one).
  static bool sameText(const std::string& id, const BcView& a, const BcView& b);
  static bool sameValue(const std::string& id, const BcView& a, const BcView& b);
  static bool sameIconValue(const std::string& id, const BcView& a, const BcView& b);
  static bool sameIconText(const std::string& id, const BcView& a, const BcView& b);
  static bool sameIconUrl(const std::string& id, const BcView& a, const BcView& b);

  // The last view type dispatched.
  int viewType() const { return viewType_; }
  bool isBrowseView() const { return viewType_ == BC_VIEW_BROWSE; }
  bool isMsgView() const { return viewType_ == BC_VIEW_MSG; }
  bool isPlayView() const { return viewType_ == BC_VIEW_PLAY; }
  void setViewTypeBrowse() { viewType_ = BC_VIEW_BROWSE; }
  void setViewTypeMsg() { viewType_ = BC_VIEW_MSG; }
  void setViewTypePlay() { viewType_ = BC_VIEW_PLAY; }

  // The play and status views as they were before the last message changed
  // them; empty when that message did not touch them.
  const BcView& prevPlayView() const { return prevPlayView_; }
  const BcView& prevStatusView() const { return prevStatusView_; }
  const BcData& data() const { return data_; }
  BcMsgView& msgView() { return data_.msgView(); }

  // Status view.
  bool isPlaying() const { return data_.isPlaying(); }
  bool isPaused() const { return data_.isPaused(); }
  bool isPlayEmpty() const { return data_.isPlayEmpty(); }
  std::string playState() const { return data_.playState(); }
  std::string curPlayId() const { return data_.curPlayId(); }
  bool isControlPause() const { return data_.controlPause() == "1"; }
  bool isBusy() const { return data_.isBusy(); }
  // BcShuffleMode::On or Off.
  int shuffleMode() const;
  // BC_REPEAT_ALL, BC_REPEAT_SINGLE or BC_REPEAT_OFF.
  int repeatMode() const;
  // 0, with a line on "cstrmbc", without a list position.
  uint32_t listPosition() const { return data_.listPos(); }
  // -1 without a list position.
  int currentListPos() const;
  int listPosMax() const;

  // Play view.
  std::string track() const { return data_.track(); }
  std::string channel() const { return data_.channel(); }
  std::string artist() const { return data_.artist(); }
  std::string album() const { return data_.album(); }

  // Browse view.
  std::string browseScreenIdText() const;
  int browseScreenId() const;
  int viewCbid() const { return data_.viewCbid(); }
  std::vector<BcTextTag> browseLines() const { return data_.lineItems(); }
  std::vector<BcTextTag> browseUids() const { return data_.uidItems(); }
  bool hasBrowseUids() const { return !data_.uidItems().empty(); }
  BcTextTag browseLineAt(size_t i) const { return data_.lineAt(i); }
  std::string browseLineText(size_t i) const { return data_.lineAt(i).value; }
  // The first line whose text is text, into line; false (line untouched)
  // when there is none.
  bool findBrowseLine(const std::string& text, BcTextTag& line) const;
  BcTextTag selectedLine() const { return data_.selectedLine(); }
  std::string selectedLineText() const { return data_.selectedLine().value; }
  uint32_t maxBrowseLineNumber() const { return data_.maxLineNumber(); }

  // The service playing: AirPlay and Spotify streams by their stream type,
  // every other by the content browser id.
  int currentServiceId() const;
  void setCurrentServiceId(int cbid) { data_.setCbid(cbid); }
  bool isPlayingAirPlay() const { return isPlaying() && currentServiceId() == BC_CBID_AIRPLAY; }
  bool isPlayingSpotify() const { return isPlaying() && currentServiceId() == BC_CBID_SPOTIFY; }
  bool isPlayingPartyMode() const { return isPlaying() && currentServiceId() == BC_CBID_PARTY_MODE; }
  bool isPlayingVTuner() const { return isPlaying() && currentServiceId() == BC_CBID_VTUNER; }
  bool isPlayingUsb() const { return isPlaying() && currentServiceId() == BC_CBID_USB; }
  bool isPlayingTuneIn() const { return isPlaying() && currentServiceId() == BC_CBID_TUNEIN; }
  bool isPlayingSiriusXM() const { return isPlaying() && currentServiceId() == BC_CBID_SIRIUSXM; }
  bool isPlayingPandora() const { return isPlaying() && currentServiceId() == BC_CBID_PANDORA; }
  bool isPlayingDlna() const { return isPlaying() && currentServiceId() == BC_CBID_DLNA; }
  bool isPausedPandora() const { return isPaused() && currentServiceId() == BC_CBID_PANDORA; }

  // Register values kept with the views.
  void setDeviceNameFromReg(const BcCmd& cmd) { data_.setDeviceName(cmd.getString()); }
  void setUsbPresentFromReg(const BcCmd& cmd) { data_.setUsbPresent((cmd.getData0() & 1) != 0); }
  void setDeviceStatusFromReg(const BcCmd& cmd) { data_.setDeviceStatus(cmd.getData0()); }
  void setAcpSessionFromReg(const BcCmd& cmd) { data_.setAcpSessionStatus(cmd.getData0()); }
  std::string deviceName() const { return data_.deviceName(); }
  uint32_t acpSessionStatus() const { return data_.acpSessionStatus(); }
  uint32_t deviceStatus() const { return data_.deviceStatus(); }
  bool usbPresent() const { return data_.usbPresent(); }
  uint8_t whaZoneControlStatus() const { return data_.whaZoneControlStatus(); }
  void setWhaZoneControlStatus(uint8_t status) { data_.setWhaZoneControlStatus(status); }
  uint32_t playTime() const { return data_.timePosition(); }
  void setPlayTime(uint32_t time) { data_.setTimePosition(time); }
  std::string currStreamTitle() const { return data_.currStreamTitle(); }
  std::string currStreamUrl() const { return data_.currStreamUrl(); }
  uint8_t currStreamMimeType() const { return data_.currStreamMimeType(); }

 private:
  // True when every top element is a view or update of a known view whose
  // children are icon, text and value elements; else reports the first
  // offence on "cbcrx".
  static bool followsViewGrammar(const TiXmlDocument& document);
  void applyViewElement(const TiXmlElement& element);

  BcData data_;
  int viewType_ = BC_VIEW_STATUS;
  char streamFileType_ = 0;
  BcView prevPlayView_;
  BcView prevStatusView_;
};

// The dump of the module's view cache.
std::ostream& operator<<(std::ostream& out, const BcModule& module);
