#include "StateMachine.h"

#include <climits>
#include <map>
#include <tuple>

#include "FatalReport.h"
#include "QVBranch.h"
#include "QVPath.h"
#include "QVString.h"
#include "QVTree.h"
#include "dbstrm.h"

namespace {
// Highest index level a tree path can hold.
constexpr int kMaxIndex = 250;

bool inRange(int level) { return level >= 0 && level <= kMaxIndex; }

// "ExtIf.Common.Text": the branch of the strovel schema the machines hang in.
const PATH kHsmTblBranch = {4, {6, 6, 4, 0}};
// The state leaf, its three row levels to be replaced by the index.
const PATH kHsmTblState = {8, {6, 6, 4, 0, PATH_LEVEL_WILDCARD, PATH_LEVEL_WILDCARD,
                               PATH_LEVEL_WILDCARD, 1}};

// Leaves of one publication, below 6.6.4.0.a.b.c.
enum : unsigned char { kNameLeaf = 0, kStateLeaf = 1, kInfoLeaf = 2 };

typedef std::tuple<int, int, int> Index;
}  // namespace

// Every info leaf knows its index, so that a machine published again at the
// same index takes the leaf over and a machine that goes away leaves no
// dangling pointer behind in it.
class StateMachine::QVInfo : public QVString {
 public:
  QVInfo(StateMachine* machine, const Index& index)
      : QVString("", "info", ReadOnly, 0, INT_MAX), machine_(machine), index_(index) {
    leaves()[index_] = this;
  }
  ~QVInfo() override { leaves().erase(index_); }

  using QVString::get;

  QVError checkGet() override {
    if (machine_ != nullptr) value_ = machine_->info();
    return 0;
  }
  // Reads refresh the text first; a byte read only at its first chunk, so
  // that the chunks of one read come from one text.
  QVError get(std::string& value) override {
    checkGet();
    return QVString::get(value);
  }
  unsigned get(char* p, unsigned n, unsigned offset) override {
    if (offset == 0) checkGet();
    return QVString::get(p, n, offset);
  }

  static QVInfo* at(const Index& index) {
    auto it = leaves().find(index);
    return it == leaves().end() ? nullptr : it->second;
  }
  void attach(StateMachine* machine) { machine_ = machine; }
  // Keeps the last text when the machine goes away.
  void detach(const StateMachine* machine) {
    if (machine_ == machine) machine_ = nullptr;
  }

 private:
  // Never destroyed: leaves may outlive every other static object.
  static std::map<Index, QVInfo*>& leaves() {
    static auto* byIndex = new std::map<Index, QVInfo*>;
    return *byIndex;
  }

  StateMachine* machine_;
  Index index_;
};

StateMachine::StateMachine(const std::string& name, int a, int b, int c,
                           HSMState::Handler topHandler, int instance)
    : HSM(name, topHandler, instance), a_(a), b_(b), c_(c) {}

StateMachine::StateMachine(const std::string& name, HSMState::Handler topHandler, int instance)
    : StateMachine(name, -1, -1, -1, topHandler, instance) {}

// The nodes stay in the tree; the state shows that the machine is gone.
StateMachine::~StateMachine() {
  if (!published()) return;
  theQVTree.set(statePath(), std::string("---"), true);
  if (QVInfo* leaf = QVInfo::at(Index(a_, b_, c_))) leaf->detach(this);
}

void StateMachine::onStateChange(HSMState* state) {
  if (!published()) return;
  theQVTree.set(statePath(), state->name(), true);
}

void StateMachine::init() {}

const Msg* StateMachine::dispatch(const Msg* msg) { return HSM::dispatch(msg); }

int StateMachine::status() { return 0; }

void StateMachine::start() {
  addHsmTblNodes();
  onStart();
}

std::string StateMachine::info() { return "Not implemented"; }

void StateMachine::post(const Msg& msg) {
  // The error machine never runs, so whatever is posted to it is dropped
  // instead of piling up.
  if (status() != 0) return;
  queue_.push_back(msg);
}

int StateMachine::pop(Msg& msg) {
  if (queue_.empty()) return 0;
  msg = std::move(queue_.front());
  queue_.pop_front();
  return 1;
}

void StateMachine::addHsmTblNodes() {
  if (!published()) return;
  if (!theQVTree.exists(QVPath(kHsmTblBranch))) {
    fatal_detail::writeMessageHeader(__FILE__, __LINE__);
    std::cerr << "Please populate the ExtIf.Common.Text branch and try again" << std::endl;
    AssertAbort("theQVTree.exists(QVPath((PATH) {4, {6, 6, 4, 0}}))", __FILE__, __LINE__);
  }
  QVPath entry(kHsmTblBranch);
  const int levels[] = {a_, b_, c_};
  for (int depth = 1; depth <= 3; ++depth) {
    entry.pushLevel(static_cast<unsigned char>(levels[depth - 1]));
    if (!theQVTree.exists(entry)) {
      theQVTree.add(entry, new QVBranch("HsmTblEntry" + std::to_string(depth), 1), false);
    }
  }

  const Index index(a_, b_, c_);
  if (theQVTree.exists(QVPath(entry, kNameLeaf))) {
    theQVTree.set(QVPath(entry, kNameLeaf), name(), true);
    theQVTree.set(QVPath(entry, kStateLeaf), std::string("---"), true);
    theQVTree.set(QVPath(entry, kInfoLeaf), std::string("Not supported"), true);
    if (QVInfo* leaf = QVInfo::at(index)) leaf->attach(this);
    return;
  }
  theQVTree.add(QVPath(entry, kNameLeaf), new QVString(name(), "name", 2, 0, INT_MAX), false);
  theQVTree.add(QVPath(entry, kStateLeaf), new QVString("---", "state", 2, 0, INT_MAX), false);
  theQVTree.add(QVPath(entry, kInfoLeaf), new QVInfo(this, index), false);
}

QVPath StateMachine::statePath() const {
  QVPath path(kHsmTblState);
  path.setIndex(static_cast<unsigned char>(a_), static_cast<unsigned char>(b_),
                static_cast<unsigned char>(c_));
  return path;
}

// A machine whose name comes from a bus address may carry bytes that no tree
// path can hold; it then runs unpublished.
bool StateMachine::published() const {
  if (a_ == -1) return false;
  if (inRange(a_) && inRange(b_) && inRange(c_)) return true;
  cproxy << "StateMachine::addHsmTblNodes: illegal index " << a_ << ":" << b_ << ":" << c_
         << std::endl;
  return false;
}
