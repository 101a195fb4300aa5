// The streamer's module proxy: after the base has cached a notification or a
// view of the streaming module, it looks at what changed and posts Streamer
// events to one machine, the task processor. That is the way back of every
// module request. The coprocessor's device id goes into the tree instead.
//
// Values the module sends that no event can carry (an unknown stream file
// type, a rating or service subcommand without meaning) give one log line
// and no event.
#pragma once

#include <cstdint>
#include <string>

#include "BcModule.h"
#include "Msg.h"

class StateMachine;

class StreamerBcModule : public BcModule {
 public:
  // Provider mode of a stream file type byte that no provider plays.
  static constexpr int kNoProviderMode = 0;

  // A proxy without a link to a module (tests and the parsers).
  StreamerBcModule();
  StreamerBcModule(CSocketManager& manager, const std::string& spiIp, int port,
                   int relayPort = AcpIO::kPort);

  // The machine that receives every event; not owned.
  void setEventHandler(StateMachine* handler) { pEventHndlr_ = handler; }
  // Posts a copy to the event handler; without one the start-up order is
  // broken and the program stops.
  void postEvent(const Msg& msg);

  // The provider mode of a stream file type byte; kNoProviderMode for a
  // byte no provider plays.
  static int playModeFromStreamFileType(uint8_t type);
  // Whether the byte is a stream file type at all.
  static bool isKnownStreamFileType(uint8_t type);

  void acpDeviceIdResponse(const uint8_t* payload) override;
  void browseViewReceived() override;
  void applyCommand(const BcCmd& cmd) override;
  // The processor hears a read that was never answered (its ticket).
  void readUnanswered(BcTicket ticket, uint8_t reg) override;
  void msgViewReceived() override;
  void playViewReceived() override;
  void statusViewReceived() override;

 private:
  // What applyCommand compares with after the base has cached a packet.
  struct Before {
    std::string bslVersion, cneVersion, imageVersion;
    bool muted;
  };
  void postEvent(int event, int d1 = 0, int d2 = 0, const std::string& sData = std::string());
  void postRegisterEvents(const BcCmd& cmd, const Before& before);
  void postVersion(char kind, const std::string& now, const std::string& before);
  void postHostCmd(const BcCmd& cmd, const Before& before);
  void postHostVolume(char streamType, bool& pending, uint8_t value, int target);
  void postCne(const BcCmd& cmd);
  void postDrc(const BcCmd& cmd);
  void postStreamFileType();
  void postServiceCmd(const BcCmd& cmd);
  void postIfStatusIconChanged(const char* icon, int event, int d1);
  void postIfPlayTextChanged(const char* tag, int event);
  void postIfAlbumArtChanged();
  void postRating();

  StateMachine* pEventHndlr_ = nullptr;
};
