// The task processor while tasks run: module packets into the proxy's cache,
// the module link's events in any order, repeated, late or of the wrong kind
// (any Streamer event with any data), tasks of every type (and beyond) from
// several sessions, withdrawn by their asker wherever the processor holds
// them, queue clearing, operations that end or hang, the module link lost
// and back and the module powered down and up (as strovel takes them) at any
// moment, steps whose events wait behind the next one, and time passing. No
// fatal check may be reachable from this, the published idle flag always
// matches the state, and a task withdrawn before the processor took it up is
// never taken.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BcCmd.h"
#include "BcModule.h"
#include "BcModuleEvents.h"
#include "BcReg.h"
#include "Locale.h"
#include "ModuleBridges.h"
#include "QVBranch.h"
#include "QVTree.h"
#include "StateMachineMgr.h"
#include "StateMachineTimer.h"
#include "StreamSession.h"
#include "StreamerEvent.h"
#include "StreamerRequest.h"
#include "StubScreen.h"
#include "TaskProcKit.h"
#include "TestTopLevel.h"

// The fixture below lives for the whole run, so the leak check does not
// count what it builds as a leak of one input.
#ifdef __has_feature
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define FUZZ_KEEP_FIXTURE __lsan::ScopedDisabler keepFixture
#endif
#endif
#ifndef FUZZ_KEEP_FIXTURE
#define FUZZ_KEEP_FIXTURE
#endif

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return value;
  }
  std::string text(size_t most) {
    std::string out;
    for (size_t n = byte() % (most + 1); n > 0 && !empty(); --n) out += static_cast<char>(byte());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

using FuzzTaskProc = TaskProcWith<RecordingModuleTask>;

// Views the module sends, as the tasks meet them.
const char* const kViews[] = {
    "<view id=\"browse\"><text id=\"scrid\">102.1</text><text id=\"line0\" flag=\"ds\">A</text>"
    "<text id=\"line1\" flag=\"p\">B</text><text id=\"uID1\">u1</text></view>",
    "<view id=\"browse\"><text id=\"scrid\">122.1</text><text id=\"line0\">Top</text></view>",
    "<view id=\"play\"><text id=\"track\">Song</text></view>",
    "<view id=\"msg\"><text id=\"scrid\">92</text><text id=\"line0\">Favorite added</text></view>",
    "<view id=\"msg\"><text id=\"scrid\">250</text><text id=\"line0\">Wait</text></view>",
    "<view id=\"msg\"><text id=\"scrid\">77</text><text id=\"line0\">Network Error</text></view>",
    "<view id=\"status\"><icon id=\"play\">pause</icon><value id=\"listpos\" max=\"9\">3</value>"
    "<value id=\"busy\">1</value><icon id=\"curPlayId\" text=\"u1\">x</icon></view>",
    "<update id=\"status\"><value id=\"listpos\">-4</value></update>",
    "<view id=\"context\"><text id=\"line0\">Add</text></view>",
};
const uint8_t kRegisters[] = {BC_REG_NETWORK_STATUS,  BC_REG_CURR_STREAM_TITLE,
                              BC_REG_CURR_STREAM_URL, BC_REG_CURR_MIME_TYPE,
                              BC_REG_DEVICE_NAME,     BC_REG_DEVICE_STATUS};

struct World {
  World() {
    for (const char* path : {"6", "6.6", "6.6.4", "6.6.4.0"})
      theQVTree.add(QVPath(path), new QVBranch("branch", 1), false);
    bridges.accept();
    readWithoutWaiting();
    for (const char* name : {"UI:0:1:81", "0:0:115"}) subscribers.push_back(name);
  }
  // The module link the proxy lost is taken again by its own retry.
  void linkBack() {
    check(bridges.bringBack(module));
    readWithoutWaiting();
  }
  void readWithoutWaiting() {
    const int peer = bridges.modulePeer();
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
  }
  // What the proxy sent is read and dropped, so its link never fills.
  void drain() {
    char buffer[4096];
    while (read(bridges.modulePeer(), buffer, sizeof buffer) > 0) {
    }
  }
  void run() {
    for (int pass = 0; pass < 4; ++pass) theStateMachineMgr().processEvents();
    drain();
  }

  Locale locale;
  ModuleBridges bridges;
  BcModule module{bridges.manager(), ModuleBridges::kHost, bridges.modulePort(), bridges.acpPort()};
  StubScreen requester{"Streamer", 0};
  TestTopLevel topLevel;
  StreamSession own{"Streamer", topLevel, StreamSession::Kind::Streamer};
  StreamSession keypad{"UI:0:1:81", topLevel};
  StreamSession other{"UI:0:1:99", topLevel};
  StreamSession system{"0:0:115", topLevel, StreamSession::Kind::System};
  std::vector<std::string> subscribers;
};

World& world() {
  static World* w = [] {
    FUZZ_KEEP_FIXTURE;
    return new World;
  }();
  return *w;
}

void modulePacket(World& w, Input& in) {
  const uint8_t choice = in.byte();
  if (choice < 64) {
    std::string xml = kViews[choice % (sizeof kViews / sizeof kViews[0])];
    if (choice & 0x20) xml = in.text(40);
    BcCmd cmd;
    cmd.setType(BC_CMD_LONG_WRITE);
    cmd.setReg(BC_REG_DRC);
    cmd.setData(xml.data(), xml.size());
    w.module.processCommand(cmd);
    return;
  }
  const std::string data = in.text(8);
  BcCmd cmd;
  cmd.setType(choice & 1 ? BC_CMD_SHORT_WRITE : BC_CMD_LONG_WRITE);
  cmd.setReg(kRegisters[choice % sizeof kRegisters]);
  cmd.setData(data.data(), data.size());
  w.module.processCommand(cmd);
}

StreamSession& sessionOf(World& w, uint8_t choice) {
  switch (choice % 4) {
    case 0: return w.own;
    case 1: return w.keypad;
    case 2: return w.system;
    default: return w.other;
  }
}

// What strovel does as the module goes out of reach and comes back: the
// processor gives up its tasks; the link's return queues the status read,
// power's restores the play view.
class ModuleReach : public BcModuleEvents {
 public:
  ModuleReach(World& world, FuzzTaskProc& proc) : world_(world), proc_(proc) {
    world_.module.setEvents(this);
  }
  ~ModuleReach() override { world_.module.setEvents(nullptr); }
  ModuleReach(const ModuleReach&) = delete;
  ModuleReach& operator=(const ModuleReach&) = delete;

  // The link closed by the bridge, repeated as a late report would be; or
  // taken again, and while it is up the events hear its return once more.
  void link(Input& in) {
    if (in.byte() & 1)
      world_.module.linkClosed();
    else if (!world_.module.isModuleLinkUp())
      world_.linkBack();
    else
      world_.module.reachable(BcModuleReason::Link);
  }
  // Powered down or up; repeated as the board's signals can be.
  void power(Input& in) {
    if (in.byte() & 1)
      world_.module.unreachable(BcModuleReason::Power);
    else
      world_.module.reachable(BcModuleReason::Power);
  }
  // The next input starts with the module reachable.
  void bringBack() {
    if (!world_.module.isModuleLinkUp()) world_.linkBack();
    if (world_.module.isPoweredDown()) world_.module.reachable(BcModuleReason::Power);
  }

 private:
  void moduleUnreachable(BcModuleReason) override { proc_.abandonTasks(); }
  void moduleReachable(BcModuleReason reason) override {
    if (reason == BcModuleReason::Link)
      proc_.queueTask(StreamerTask(StreamerTaskType::ModuleStatus, &world_.requester, &world_.own,
                                   0, 0, 0, "", ""));
    else
      proc_.post(Msg(StreamerEvent::RestorePlayView, 0, 0));
  }
  void acpDeviceIdUnavailable() override {}

  World& world_;
  FuzzTaskProc& proc_;
};

// What the askers asked last and still wait for, which they may take back
// wherever the processor holds it: queued, in hand, kept at a loss of the
// module, or queued while it waits for the module to start. What they took
// back before the processor took it up must never be taken: it is dropped
// where it waits.
class Askers {
 public:
  void asked(const StreamerTask& task) {
    dropEnded();
    if (waiting_.size() == kKept) waiting_.erase(waiting_.begin());
    waiting_.push_back(task);
  }
  void withdrawOne(Input& in) {
    dropEnded();
    if (waiting_.empty()) return;
    const StreamerTask& task = waiting_[in.byte() % waiting_.size()];
    task.request().withdraw();
    if (!task.request().wasTaken()) withdrawnUntaken_.push_back(task.sharedRequest());
  }
  bool noWithdrawnTaskTaken() const {
    return std::none_of(
        withdrawnUntaken_.begin(), withdrawnUntaken_.end(),
        [](const std::shared_ptr<StreamerRequest>& request) { return request->wasTaken(); });
  }

 private:
  static constexpr size_t kKept = 8;
  void dropEnded() {
    waiting_.erase(
        std::remove_if(waiting_.begin(), waiting_.end(),
                       [](const StreamerTask& task) { return !task.request().isOpen(); }),
        waiting_.end());
  }
  std::vector<StreamerTask> waiting_;
  std::vector<std::shared_ptr<StreamerRequest>> withdrawnUntaken_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  RecordingStreamer streamer(&w.own, &w.requester);
  FuzzTaskProc proc(w.module, &w.subscribers);
  proc.start();
  ModuleReach reach(w, proc);
  Input in(data, size);
  // Any event the processor may be posted, its own ones among them.
  constexpr int kEvents = StreamerEvent::TaskWithdrawn - StreamerEvent::ErrorMsg + 1;
  // A step's choice, and whether its events wait: in strovel several may
  // reach the loop before the processor runs, so that an asker meets a task
  // still queued, or kept at a loss the processor has yet to take.
  constexpr uint8_t kStepChoice = 0x7f;
  constexpr uint8_t kEventsWait = 0x80;
  Askers askers;
  while (!in.empty()) {
    const uint8_t step = in.byte();
    switch ((step & kStepChoice) % 13) {
      case 0: modulePacket(w, in); break;
      case 1: {
        Msg msg(StreamerEvent::ErrorMsg + in.byte() % kEvents, static_cast<int>(in.word()),
                static_cast<int>(in.word()));
        msg.sData = in.text(24);
        proc.post(msg);
        break;
      }
      case 2:
        for (unsigned n = in.byte() % 64; n > 0; --n) {
          StateMachineTimer::tick(0);
          w.run();
        }
        break;
      case 3: {
        const auto type = static_cast<StreamerTaskType>(in.byte() % 56);
        StreamSession& session = sessionOf(w, in.byte());
        const StreamerTask task(type, &w.requester, &session, in.byte(), in.word(), in.word(),
                                in.text(12), in.text(12));
        askers.asked(task);
        proc.queueTask(task);
        break;
      }
      case 4: proc.clearTaskQueue(); break;
      case 5:
        if (proc.moduleTask()->type() != StreamerTaskType::None) proc.moduleTask()->taskDone();
        break;
      case 6:
        proc.recorder().finishAtOnce = in.byte() & 1;
        proc.recorder().listPositionDone = in.byte() & 1;
        break;
      case 7:
        if (proc.moduleTask()->type() != StreamerTaskType::None) proc.moduleTask()->cacheChoices();
        break;
      case 8: w.module.wifiState().setCnxnStatus(in.byte() & 1); break;
      case 9: reach.link(in); break;
      case 10: reach.power(in); break;
      case 11: askers.withdrawOne(in); break;
      default:
        RecordingStreamer::record().providerMode = in.byte() % 16;
        RecordingStreamer::record().inPandoraOptions = in.byte() & 1;
        break;
    }
    if ((step & kEventsWait) == 0) w.run();
    check(proc.isIdle() == (proc.currentState()->name() == "idle"));
    check(askers.noWithdrawnTaskTaken());
  }
  // Whatever is still queued for the next input's processor goes nowhere.
  reach.bringBack();
  proc.clearTaskQueue();
  w.run();
  check(askers.noWithdrawnTaskTaken());
  return 0;
}
