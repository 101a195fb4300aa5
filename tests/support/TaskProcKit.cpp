/*
 * Turns what the task processor does into lists that a test can read afterwards. Subscribers keep
 * the messages dispatched to them, the module task keeps the names of the operations and hooks
 * called on it, and the Streamer services write to one static record. That record is shared by the
 * whole process: a second RecordingStreamer made while one lives wipes it, and whichever goes
 * first resets the services for both.
 */
#include "TaskProcKit.h"

#include "StateMachineMgr.h"

// ---- Subscribers ----

Subscriber::Subscriber(const std::string& name) : StateMachine(name, &Subscriber::topHandler, 0) {
  theStateMachineMgr().add(this);
  start();
}

Subscriber::~Subscriber() { theStateMachineMgr().remove(this); }

std::vector<int> Subscriber::events() const {
  std::vector<int> ids;
  for (const Msg& msg : received) ids.push_back(msg.event);
  return ids;
}

const Msg* Subscriber::topHandler(const Msg* msg) {
  // Messages with a negative event id are not kept, so events() lists ids from 0 up.
  if (msg->event >= 0) received.push_back(*msg);
  return nullptr;
}

// ---- The recording module task ----

void RecordingModuleTask::operation(const char* name) {
  // The name is recorded before taskDone(), so it stands in calls ahead of anything that finishing
  // the task sets off.
  calls.push_back(name);
  if (finishAtOnce) taskDone();
}

bool RecordingModuleTask::processListPosition() {
  hook("processListPosition");
  return listPositionDone;
}
void RecordingModuleTask::processAirPlayCtlRequest(int d1, int d2) {
  hook("processAirPlayCtlRequest " + std::to_string(d1) + " " + std::to_string(d2));
}
void RecordingModuleTask::processMsgView(unsigned screenId, const std::string& text) {
  hook("processMsgView " + std::to_string(screenId) + " " + text);
}
void RecordingModuleTask::processMsgViewDone() { hook("processMsgViewDone"); }
void RecordingModuleTask::processNetworkChange() { hook("processNetworkChange"); }
void RecordingModuleTask::processWiFiChange() { hook("processWiFiChange"); }
void RecordingModuleTask::processPlayChange() { hook("processPlayChange"); }
void RecordingModuleTask::processUPnPGetSortCaps(const std::string& caps) {
  hook("processUPnPGetSortCaps " + caps);
}
void RecordingModuleTask::processAirPlayPrevent() { operation("processAirPlayPrevent"); }
void RecordingModuleTask::processAirPlayAllow() { operation("processAirPlayAllow"); }
void RecordingModuleTask::processAirPlayBusy() { operation("processAirPlayBusy"); }
void RecordingModuleTask::processAirPlayAvailable() { operation("processAirPlayAvailable"); }

// ---- The Streamer ----

namespace {

// The entries are matched by position and several share a signature, so swapping the providerModes
// and underlyingModes lines would still compile. Setting a mode only lists it; the getter keeps
// returning providerMode as the test left it.
const StreamerTaskServices kRecordingServices = {
    [] { return RecordingStreamer::record().providerMode; },
    [](int mode) { RecordingStreamer::record().providerModes.push_back(mode); },
    [](int mode) { RecordingStreamer::record().underlyingModes.push_back(mode); },
    [](int state) { RecordingStreamer::record().playStates.push_back(state); },
    [](const std::string& id) { RecordingStreamer::record().playIds.push_back(id); },
    [](StreamSession&) { return RecordingStreamer::record().inPandoraOptions; },
    [] { return RecordingStreamer::record().streamer; },
    [] { return RecordingStreamer::record().session; },
    [](int status) { RecordingStreamer::record().reportedErrors.push_back(status); },
    [](std::string& url, std::string& playId) {
      url = RecordingStreamer::record().pandoraUrl;
      playId = RecordingStreamer::record().pandoraPlayId;
      return RecordingStreamer::record().pandoraRecord;
    },
};

}  // namespace

RecordingStreamer::RecordingStreamer(StreamSession* session, MenuExtension* streamer) {
  // Cleared before the services go in, so nothing recorded under an earlier object is left.
  record() = StreamerRecord();
  record().session = session;
  record().streamer = streamer;
  STREAMER_InstallTaskServices(kRecordingServices);
}

// The record itself is kept and can still be read afterwards.
RecordingStreamer::~RecordingStreamer() { STREAMER_ResetTaskServices(); }

StreamerRecord& RecordingStreamer::record() {
  static StreamerRecord recorded;
  return recorded;
}
