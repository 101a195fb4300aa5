/*
 * Gives menu screens their shared behaviour: translated texts, lists of child screens, and the
 * ways to post a message or queue a task. Changes to the child lists show at the next select,
 * which copies them as rows into a new context of the session. Children are held as plain pointers
 * and are not deleted here, so they must outlive their place in a list. MENU_InstallServices has
 * to run before the first queueTask.
 */
#include "MenuExtension.h"

#include <algorithm>

#include "FatalReport.h"
#include "Locale.h"
#include "MenuItem.h"
#include "Msg.h"
#include "StateMachineMgr.h"
#include "StreamSession.h"
#include "StreamerTask.h"
#include "dbstrm.h"

REPORT_MODULE("apps/strovel/src/MenuExtension.cpp");

namespace {

// One set for the whole program; both pointers are null until installed, which queueTask asserts
// against.
MenuServices services = {nullptr, nullptr};

}  // namespace

void MENU_InstallServices(const MenuServices& installed) { services = installed; }

MenuExtension::MenuExtension(const std::string& name) : name_(name) {}

MenuExtension::~MenuExtension() = default;

void MenuExtension::log(const char* prefix, const std::vector<long long>& arguments) const {
  // Leaves before name() is called, so a switched-off stream costs no translation.
  if (!DebugStreamOn(cmx)) return;
  cmx << prefix << name();
  for (long long argument : arguments) cmx << ", " << argument;
  cmx << ")" << std::endl;
}

std::string MenuExtension::title() {
  log("MenuExtension::title(");
  return tr(name_);
}

const std::string MenuExtension::info(StreamSession&) {
  log("MenuExtension::info(");
  // A screen that is asked for info must override this method.
  ASSERT_MSG_SHOWN(false, "false", __PRETTY_FUNCTION__);
  return std::string();
}

std::vector<std::string> MenuExtension::help() {
  log("MenuExtension::help(");
  std::vector<std::string> lines;
  // Translated at each call, while help_ keeps the source text, so a change of language takes
  // effect at once.
  for (const std::string& line : help_) lines.push_back(tr(line));
  return lines;
}

std::string MenuExtension::verboseHelp() {
  log("MenuExtension::verboseHelp(");
  return tr(verboseHelp_);
}

void MenuExtension::getList(unsigned start, unsigned count, int reqId, StreamSession& session) {
  log("MenuExtension::getList(", {start, count, reqId});
  queueTask(static_cast<int>(StreamerTaskType::GetList), session, reqId, start, count);
}

bool MenuExtension::isUserTextHidden(unsigned index, StreamSession&) {
  log("MenuExtension::isUserTextHidden(", {index});
  // hidden_ may be shorter than the list of text fields; a field without an entry counts as
  // visible. With two entries, index 2 gives false.
  return index < hidden_.size() && hidden_[index];
}

void MenuExtension::select(int reqId, StreamSession& session) {
  log("MenuExtension::select(", {reqId});
  // The push comes first because the inserts write to the current context; without it the rows
  // would land in the level the user came from.
  session.pushContext();
  insertStart(session);
  insertEnd(session);
}

int MenuExtension::mode() { return ProviderMode_None; }

int MenuExtension::selectedChoiceId(StreamSession&) { return 0; }

std::string MenuExtension::name() const { return tr(name_); }

void MenuExtension::postMsg(const std::string& machineName, const Msg& msg) {
  StateMachine* machine = theStateMachineMgr().get(machineName);
  // In any other status the message is dropped, and the caller is not told.
  if (machine->status() == 0) machine->post(msg);
}

// The header only forward-declares StreamerTask, so the type travels as an int and is cast back
// here.
void MenuExtension::queueTask(int type, StreamSession& session, int reqId, unsigned d1, unsigned d2,
                              const std::string& string1, const std::string& string2) {
  ASSERT_MSG(services.streamer && services.queueTask, "the Streamer's services are not installed");
  services.queueTask(StreamerTask(static_cast<StreamerTaskType>(type), services.streamer(),
                                  &session, reqId, d1, d2, string1, string2));
}

// Duplicates are not checked: a child added twice gives two rows.
void MenuExtension::add(MenuExtension* child, int where) {
  (where == 1 ? startList_ : endList_).push_back(child);
}

void MenuExtension::remove(MenuExtension* child) {
  // std::remove moves the kept pointers to the front and erase cuts off the rest, so repeated
  // entries of the child go too.
  startList_.erase(std::remove(startList_.begin(), startList_.end(), child), startList_.end());
  endList_.erase(std::remove(endList_.begin(), endList_.end(), child), endList_.end());
}

int MenuExtension::insertList(const std::vector<MenuExtension*>& list, bool atStart,
                              StreamSession& session) {
  // An empty list returns before the session's context is touched.
  if (list.empty()) return 0;
  StreamContext& context = session.currentContext();
  for (MenuExtension* child : list) {
    // The row's text is the child's title in the language of this moment.
    MenuItem row(0, child->name(), child);
    row.setFlags(child->flags_);
    if (atStart) {
      context.addStartChoice(row, -1);
    } else {
      context.addEndChoice(row, -1);
    }
  }
  return static_cast<int>(list.size());
}

int MenuExtension::insertStart(StreamSession& session) {
  log("MenuExtension::insertStart(");
  return insertList(startList_, true, session);
}

int MenuExtension::insertEnd(StreamSession& session) {
  log("MenuExtension::insertEnd(");
  return insertList(endList_, false, session);
}

// Unlike resetStart, this one also logs.
void MenuExtension::clearStart() {
  log("MenuExtension::clearStart(");
  startList_.clear();
}

void MenuExtension::clearEnd() {
  log("MenuExtension::clearEnd(");
  endList_.clear();
}

// Empties the texts but keeps the fields, so their count and indexes stay as they were.
void MenuExtension::clearUserText() {
  for (std::string& text : userText_) text.clear();
}

void MenuExtension::setButtons(const MXButton& b1, const MXButton& b2, const MXButton& b3) {
  // Null buttons leave no gap: if b2 is null and b3 is not, b3 becomes the second button. b1 is
  // kept unchecked.
  buttons_.clear();
  buttons_.push_back(b1);
  if (b2.text() != kNullButtonText) buttons_.push_back(b2);
  if (b3.text() != kNullButtonText) buttons_.push_back(b3);
}

std::ostream& operator<<(std::ostream& os, const MenuExtension& mx) {
  // One prefix shared by the whole walk, one "-" per level of depth.
  static std::string prefix;
  os << prefix << mx.name() << "\n";
  // The dash added here must be taken off again below, since prefix outlives the call. A child
  // prints as "-Name", its own child as "--Name". The lists must form no cycle, or the walk would
  // not end.
  prefix += "-";
  for (const MenuExtension* child : mx.startList_) os << *child;
  for (const MenuExtension* child : mx.endList_) os << *child;
  prefix.erase(prefix.size() - 1);
  return os;
}
