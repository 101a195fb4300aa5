#include "StrovelServices.h"

#include <string>

#include "BcModule.h"
#include "Streamer.h"
#include "StreamerTask.h"
#include "dbstrm.h"

namespace {

// The Streamer, or null with one log line naming what could not be done.
Streamer* streamerFor(const char* request) {
  Streamer* streamer = STREAMER_Find();
  if (streamer == nullptr) cstreamer << "no Streamer yet: " << request << " dropped" << std::endl;
  return streamer;
}

void refreshDeviceName() {
  if (Streamer* s = streamerFor("refreshDeviceName")) s->refreshDeviceName();
}

void refreshNetworkCfg(int kind) {
  if (Streamer* s = streamerFor("refreshNetworkCfg")) s->refreshNetworkCfg(kind);
}

void setDeviceName(const std::string& name) {
  if (Streamer* s = streamerFor("setDeviceName")) s->setDeviceName(name);
}

void setNetworkCfg(const BcNetworkSettings& settings) {
  if (Streamer* s = streamerFor("setNetworkCfg")) s->setNetworkCfg(settings);
}

void refreshWiFiCfg(int item) {
  if (Streamer* s = streamerFor("refreshWiFiCfg")) s->refreshWiFiCfg(item);
}

void setWiFiCfgString(int item, const std::string& value) {
  if (Streamer* s = streamerFor("setWiFiCfgString")) s->setWiFiCfgString(item, value);
}

void setWiFiCfgValue(int item, int value) {
  if (Streamer* s = streamerFor("setWiFiCfgValue")) s->setWiFiCfgValue(item, value);
}

void requestAcpDeviceId() {
  BcModule* module = theBcModule();
  if (module == nullptr) {
    cstreamer << "no module link yet: requestAcpDeviceId dropped" << std::endl;
    return;
  }
  module->acpDeviceIdRequest();
}

const BcQVRemoteRequests kTreeRequests = {
    refreshDeviceName, refreshNetworkCfg, setDeviceName,   setNetworkCfg,
    refreshWiFiCfg,    setWiFiCfgString,  setWiFiCfgValue, requestAcpDeviceId,
};

QVBase* makeBuildNumber(const std::string& value, const std::string& name, int flags) {
  return new Streamer::QVBuildNumberString(value, name, flags);
}

// The password variable is built before the Streamer exists, so it carries no
// requester of its own: its task is queued on the Streamer's own session when
// it is written, as the Streamer's default tasks are.
void queueOnStreamer(const StreamerTask& task) {
  if (Streamer* s = streamerFor(task.typeName())) {
    s->queueTaskDefault(task.type(), task.reqID(), static_cast<int>(task.d1()),
                        static_cast<int>(task.d2()), task.string1(), task.string2());
  }
}

QVBase* makeAirPlayPassword() {
  return new Streamer::QVAirPlayPassword(nullptr, nullptr, queueOnStreamer);
}

const StreamerTreeVariables kTreeVariables = {makeBuildNumber, makeAirPlayPassword};

}  // namespace

const BcQVRemoteRequests& STROVEL_TreeRequests() { return kTreeRequests; }

const StreamerTreeVariables& STROVEL_TreeVariables() { return kTreeVariables; }

void STROVEL_InstallTreeServices() {
  BCQV_InstallRequests(kTreeRequests);
  STREAMER_InstallTreeVariables(kTreeVariables);
}
