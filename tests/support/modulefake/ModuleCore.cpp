/*
 * Plays the module's side of the link. Received bytes are split, decoded and logged in receive,
 * then handle updates the registers, the navigator or the services, and the replies go through
 * sendPacket to sendRaw, where they are logged and handed to transmit_. Views and stream reports
 * take the same way out, so a loss or a log line is dealt with in one place. Time is the now_ that
 * advance moves forward; silence is measured against it, and the navigator reads it through a
 * callback.
 */
#include "ModuleCore.h"

#include <algorithm>

#include "ModuleXml.h"

namespace modulefake {

namespace {

// Register 106's second byte: the access point has a client, or not.
constexpr uint8_t kWifiConnected = 0x40;
constexpr uint8_t kWifiDisconnected = 0x50;
constexpr uint8_t kKeyAccessPointStart = 0x9D;
constexpr uint8_t kKeyAccessPointStop = 0x9F;

// The AirPlay keys and the stream status the module reports for each.
struct AirPlayStatus {
  uint8_t key;
  uint8_t status;
};
constexpr AirPlayStatus kAirPlayStatus[] = {{0xDE, 1}, {0xDF, 0}, {0xE1, 4}, {0xE2, 5}};

// The module sends DRC views and site surveys in parts of these many bytes.
constexpr size_t kDrcPart = 256;
constexpr size_t kSurveyPart = 120;
// Packets longer than this show their first bytes in the log.
constexpr size_t kShownWhole = 64;
constexpr size_t kShownStart = 16;

// Names and security words are escaped, since an & or < in an SSID would otherwise break the XML.
std::string surveyXml(const std::vector<AccessPoint>& points) {
  std::string items;
  for (const AccessPoint& point : points) {
    std::string security;
    for (const std::string& word : point.security)
      security += "<security>" + xmlEscape(word) + "</security>";
    items += "<bss><ssid>" + xmlEscape(point.ssid) + "</ssid><quality>" +
             std::to_string(point.quality) + "</quality><security_list>" + security +
             "</security_list><channel>" + std::to_string(point.channel) + "</channel><rssi>" +
             std::to_string(point.rssi) + "</rssi><ibss>0</ibss></bss>";
  }
  return "<bss_list>" + items + "</bss_list>";
}

}  // namespace

// The callbacks capture this, so the object must stay at its address while they are in use.
// transmit_ starts as a function that does nothing, which gives sendRaw something to call from the
// beginning.
ModuleCore::ModuleCore(std::shared_ptr<ModuleMenu> menu, const std::string& registersFile)
    : registers_(registersFile),
      services_([this](const std::string& line) { note(line); }),
      navigator_(std::move(menu), [this](const std::string& line) { note(line); }),
      transmit_([](const Bytes&) {}) {
  navigator_.onStreamStarted([this](const std::string& title, const std::string& url, int mime) {
    reportCurrentStream(title, url, mime);
  });
  navigator_.onStreamTypeStarted([this](uint8_t type) { reportStreamType(type); });
  navigator_.setClock([this] { return now_; });
}

void ModuleCore::advance(double seconds) {
  // The clock moves first, because the navigator reads now_ through its callback.
  now_ += seconds;
  const std::vector<std::string> views = navigator_.playTimeViews();
  if (views.empty()) return;
  // Views that come due during silence are dropped here, not kept for later.
  if (now_ < silentUntil_) {
    note("silent, play time not reported");
    return;
  }
  note(navigator_.playingText() + " has played " + std::to_string(ModuleNavigator::kRowPlayTime) +
       " s");
  sendViews(views);
}

void ModuleCore::connected() {
  // A fresh splitter discards half a packet left from the previous link, which would otherwise be
  // glued to the front of the first new one.
  splitter_ = ModuleStreamSplitter();
  note("link up");
}

void ModuleCore::receive(const Bytes& bytes) {
  for (const Bytes& stuffed : splitter_.feed(bytes)) {
    // The splitter removed the end mark; it is put back so the log shows the bytes as they were on
    // the link.
    const std::string wire = ModuleCodec::hexBytes(stuffed + static_cast<char>(ModuleCodec::kEnd));
    Bytes image;
    ModulePacket packet;
    std::string error;
    // parse runs only after a successful unstuff, and error then holds the reason of whichever
    // step failed. A bad packet is logged and skipped, and the rest of the batch goes on.
    if (!ModuleCodec::unstuff(stuffed, image, error) || !ModuleCodec::parse(image, packet, error)) {
      note("RX " + wire + " | invalid: " + error);
      continue;
    }
    note("RX " + wire + " | " + packet.describe());
    // Tested before the losses and before handle, so a packet that arrives in silence uses up no
    // loss and changes no register.
    if (now_ < silentUntil_) {
      note("silent, not answered");
      continue;
    }
    const bool read = packet.type == kShortRead || packet.type == kLongRead;
    const bool key = packet.type == kShortWrite && packet.reg == kRegDrcCmd && !packet.data.empty();
    // Thanks to the short circuit a loss is used up only by a packet of its own kind: a read of
    // register 17 leaves a pending loss of key 17 alone.
    losing_ = (read && takeLoss(lostReads_, packet.reg)) ||
              (key && takeLoss(lostKeys_, static_cast<uint8_t>(packet.data[0])));
    if (losing_) note("its answer lost on the link");
    // A lost packet is still handled, so registers and menu position change as if the answer had
    // been sent; sendRaw alone holds the answer back. The flag is cleared right after, so later
    // packets go out again.
    handle(packet);
    losing_ = false;
  }
}

void ModuleCore::handle(const ModulePacket& packet) {
  // Stands before the general read branches, which would answer with the value of this register
  // instead of the set of reports.
  if (packet.reg == kRegReadAll && (packet.type == kShortRead || packet.type == kLongRead)) {
    readAll();
  } else if (packet.type == kShortWrite) {
    handleShortWrite(packet);
  } else if (packet.type == kLongWrite) {
    handleLongWrite(packet);
  } else if (packet.type == kShortRead) {
    sendShort(packet.reg);
  } else if (packet.type == kLongRead && packet.reg == kRegDrc) {
    sendViews(navigator_.currentView());
  } else if (packet.type == kLongRead) {
    sendPacket(kLongWrite, packet.reg, registers_.get(packet.reg));
  }
}

void ModuleCore::handleShortWrite(const ModulePacket& packet) {
  // Stored before the branches run, because some of them answer from the registers: the session
  // report sends back the two bytes just written.
  registers_.set(packet.reg, packet.data);
  // Both reads rely on parse, which accepts a short packet only with two data bytes.
  const uint8_t first = static_cast<uint8_t>(packet.data[0]);
  const uint8_t second = static_cast<uint8_t>(packet.data[1]);
  if (packet.reg == kRegDrcCmd) {
    key(first);
  } else if (packet.reg == kRegDrcLines) {
    sendViews(navigator_.setLines(second));
  } else if (packet.reg == kRegPlayMimeType) {
    // The stream's title and URL came first; its type starts it.
    sendViews(navigator_.playStream(registers_.get(kRegPlayStreamTitle),
                                    registers_.get(kRegPlayStreamUrl), first));
  } else if (packet.reg == kRegAcpSession) {
    // The module reports the session it was told to start.
    sendShort(kRegAcpSession);
  }
}

void ModuleCore::handleLongWrite(const ModulePacket& packet) {
  registers_.set(packet.reg, packet.data);
  // The name ends at its first NUL; without one, find gives npos and the whole data is the name.
  // The register keeps the data uncut.
  if (packet.reg == kRegWifiSiteSurvey) survey(packet.data.substr(0, packet.data.find('\0')));
  for (const auto& answer : services_.answer(packet.reg, packet.data))
    sendPacket(kLongWrite, answer.first, answer.second);
}

// Read All: the device status and the three version texts.
void ModuleCore::readAll() {
  const Bytes status = registers_.shortValue(kRegDeviceStatus);
  sendPacket(kShortWrite, kRegDeviceStatus, Bytes(), static_cast<uint8_t>(status[0]),
             static_cast<uint8_t>(status[1]));
  for (uint8_t reg : {kRegImageVersion, kRegBootLoaderVersion, kRegCneVersion})
    sendPacket(kLongWrite, reg, registers_.get(reg));
}

void ModuleCore::sendShort(uint8_t reg) {
  const Bytes value = registers_.shortValue(reg);
  sendPacket(kShortWrite, reg, Bytes(), static_cast<uint8_t>(value[0]),
             static_cast<uint8_t>(value[1]));
}

void ModuleCore::key(uint8_t code) {
  // The views that the key causes go out before any status report below.
  sendViews(navigator_.key(code));
  if (code == kKeyAccessPointStart || code == kKeyAccessPointStop) {
    // The access point's state arrives as a Wi-Fi connection report.
    const uint8_t state = code == kKeyAccessPointStart ? kWifiConnected : kWifiDisconnected;
    // The state is the second byte, so the start key 0x9D reports 00 40 and the stop key 0x9F
    // reports 00 50. The register is set first because sendShort reads the value from it.
    registers_.set(kRegWifiConnectionStatus, Bytes{0, static_cast<char>(state)});
    sendShort(kRegWifiConnectionStatus);
    return;
  }
  for (const AirPlayStatus& airPlay : kAirPlayStatus) {
    // Keys outside the table report nothing. Key 0xE1 stores status 4 and sends 04 00.
    if (airPlay.key != code) continue;
    registers_.set(kRegAirPlayStreamStatus, Bytes{static_cast<char>(airPlay.status), 0});
    sendShort(kRegAirPlayStreamStatus);
  }
}

// A stream starts, from a row or asked for by URL: the module's current
// stream registers take it and are reported, title, URL and MIME type code,
// so the host's copy follows what plays.
void ModuleCore::reportCurrentStream(const std::string& title, const std::string& url, int mime) {
  // All three registers are set before the first report, so a later read gives the same values as
  // the reports.
  registers_.set(kRegCurrentStreamTitle, title);
  registers_.set(kRegCurrentStreamUrl, url);
  registers_.set(kRegCurrentStreamMimeType, Bytes{static_cast<char>(mime & 0xFF), 0});
  for (uint8_t reg : {kRegCurrentStreamTitle, kRegCurrentStreamUrl})
    sendPacket(kLongWrite, reg, registers_.get(reg));
  sendShort(kRegCurrentStreamMimeType);
}

// A stream of that file type starts: register 81 [type][subtype].
void ModuleCore::reportStreamType(uint8_t type) {
  registers_.set(kRegStreamFileType, Bytes{static_cast<char>(type), 0});
  sendShort(kRegStreamFileType);
}

// A site survey: the access points in range, with a hidden one only when
// the survey asks for it by name, in parts on register 105.
void ModuleCore::survey(const std::string& ssid) {
  std::vector<AccessPoint> points;
  for (const AccessPoint& point : registers_.siteSurvey())
    if (!point.hidden || (!ssid.empty() && point.ssid == ssid)) points.push_back(point);
  note("site survey" + (ssid.empty() ? std::string() : " for " + ssid) + ": " +
       std::to_string(points.size()) + " access points");
  const std::string data = surveyXml(points);
  // 300 characters go as 120, 120 and 60. With no access point in range the empty list element
  // still makes one packet, so the host gets an answer.
  for (size_t start = 0; start < data.size(); start += kSurveyPart)
    sendPacket(kLongWrite, kRegWifiSiteSurveyResults, data.substr(start, kSurveyPart));
}

void ModuleCore::sendPacket(uint8_t type, uint8_t reg, const Bytes& data, uint8_t b0, uint8_t b1) {
  ModulePacket packet;
  packet.type = type;
  packet.reg = reg;
  // This packet serves the log text alone; the bytes sent are built by ModuleCodec::image from the
  // same arguments. The type must be set before isShort is asked.
  packet.data = packet.isShort() ? Bytes{static_cast<char>(b0), static_cast<char>(b1)} : data;
  sendRaw(ModuleCodec::frame(ModuleCodec::image(type, reg, data, b0, b1)), packet.describe());
}

void ModuleCore::sendViews(const std::vector<std::string>& texts) {
  // The cut applies to a whole view before it is split into parts: a view of 600 characters is
  // halved to 300 and goes as 256 and 44.
  for (const std::string& text : texts)
    sendView(navigator_.takeCutNextView() ? text.substr(0, text.size() / 2) : text);
}

void ModuleCore::sendView(const std::string& text) {
  // The lower bound of 1 makes an empty view go out as one packet without data, where a plain size
  // test would send nothing. 600 characters go as 256, 256 and 88.
  for (size_t start = 0; start < std::max<size_t>(text.size(), 1); start += kDrcPart)
    sendPacket(kLongWrite, kRegDrc, text.substr(start, kDrcPart));
}

bool ModuleCore::takeLoss(std::vector<uint8_t>& losses, uint8_t value) {
  for (auto loss = losses.begin(); loss != losses.end(); ++loss) {
    if (*loss != value) continue;
    // Removes one entry, so a register queued twice loses two answers. The iterator is invalid
    // after erase, hence the immediate return.
    losses.erase(loss);
    return true;
  }
  return false;
}

void ModuleCore::sendRaw(const Bytes& bytes, const std::string& what) {
  // Leaves before transmit_, so the log shows a "lost" line in place of the TX line.
  if (losing_) {
    note("lost " + what);
    return;
  }
  // The size is that of the stuffed frame with its end mark: 64 bytes are shown whole, while 65
  // show the first 16 and the total.
  const std::string shown = bytes.size() <= kShownWhole
                                ? ModuleCodec::hexBytes(bytes)
                                : ModuleCodec::hexBytes(bytes.substr(0, kShownStart)) + " ... (" +
                                      std::to_string(bytes.size()) + " bytes)";
  note("TX " + shown + " | " + what);
  transmit_(bytes);
}

}  // namespace modulefake
