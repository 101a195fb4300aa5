// The module itself, whatever carries its link: it takes the host's bytes,
// answers each packet as the module does, and keeps a log of every packet
// that crosses the link ("RX <wire hex> | <packet>", "TX ...") and of what
// its services noted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ModuleCodec.h"
#include "ModuleNavigator.h"
#include "ModuleRegisters.h"
#include "ModuleServices.h"

namespace modulefake {

class ModuleCore {
 public:
  using Transmit = std::function<void(const Bytes&)>;

  ModuleCore(std::shared_ptr<ModuleMenu> menu, const std::string& registersFile);
  ModuleCore(const ModuleCore&) = delete;
  ModuleCore& operator=(const ModuleCore&) = delete;

  // Where the module's bytes go.
  void onTransmit(Transmit transmit) { transmit_ = std::move(transmit); }

  void connected();
  // Every byte the host sent, in order.
  void receive(const Bytes& bytes);

  void sendPacket(uint8_t type, uint8_t reg, const Bytes& data, uint8_t b0 = 0, uint8_t b1 = 0);
  // A DRC view on register 71: parts of 256 data bytes.
  void sendView(const std::string& text);
  void sendViews(const std::vector<std::string>& texts);

  // Answers nothing until the module's clock has moved on this many seconds.
  void silence(double seconds) { silentUntil_ = now_ + seconds; }
  // What the module sends in answer to the next read of the register, or
  // to the next DRC key of that code, is lost on the link.
  void loseAnswerToRead(uint8_t reg) { lostReads_.push_back(reg); }
  void loseAnswerToKey(uint8_t code) { lostKeys_.push_back(code); }
  // The module's clock moves on, and the module reports what it reports as
  // time passes (the play time of a row that has played long enough); it
  // moves only when told, so a silence ends where a test says.
  void advance(double seconds);

  ModuleRegisters& registers() { return registers_; }
  ModuleServices& services() { return services_; }
  ModuleNavigator& navigator() { return navigator_; }
  const std::vector<std::string>& log() const { return log_; }
  void note(const std::string& line) { log_.push_back(line); }

 private:
  void handle(const ModulePacket& packet);
  void handleShortWrite(const ModulePacket& packet);
  void handleLongWrite(const ModulePacket& packet);
  void readAll();
  void sendShort(uint8_t reg);
  void key(uint8_t code);
  void reportCurrentStream(const std::string& title, const std::string& url, int mime);
  void reportStreamType(uint8_t type);
  void survey(const std::string& ssid);
  void sendRaw(const Bytes& bytes, const std::string& what);

  std::vector<std::string> log_;
  ModuleRegisters registers_;
  ModuleServices services_;
  ModuleNavigator navigator_;
  ModuleStreamSplitter splitter_;
  Transmit transmit_;
  // Whether a loss was asked for the packet (and is used up by it).
  static bool takeLoss(std::vector<uint8_t>& losses, uint8_t value);

  double now_ = 0;
  double silentUntil_ = 0;
  std::vector<uint8_t> lostReads_;
  std::vector<uint8_t> lostKeys_;
  // What is sent now goes nowhere.
  bool losing_ = false;
};

}  // namespace modulefake
