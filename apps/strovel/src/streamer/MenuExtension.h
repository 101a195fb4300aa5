// The base of every keypad menu screen and of the Streamer, the root menu
// provider. A screen has a title, soft buttons, help lines, text fields and
// two ordered lists of child screens (START and END) whose titles become rows
// of its own menu when it is selected. It answers a request in one of three
// ways: a reply Msg posted at once to the machine named by the session, a
// StreamerTask queued for the module task, or a change of the session's menu
// levels. Every operation logs one line on "cmx".
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "MXButton.h"

struct Msg;
class StreamSession;
class StreamerTask;

// Music-service ids as screens report them (mode()).
enum ProviderMode : int {
  ProviderMode_None = 0,
  ProviderMode_MediaServer = 2,
  ProviderMode_Pandora = 4,
  ProviderMode_SiriusXM = 5,
  ProviderMode_VTuner = 6,
  ProviderMode_LastFm = 7,
  ProviderMode_Usb = 8,
  ProviderMode_Rhapsody = 9,
  ProviderMode_AirPlay = 10,
  ProviderMode_TuneIn = 12,
  ProviderMode_Party = 13,
  // Content of the module's own service; counts as local media.
  ProviderMode_LocalService = 14,
};

// The status (d1) of every answer to a requester, whoever gives it: a
// screen, the module task or the task processor; d2 carries the request id
// except in InfoScreen.
enum MenuReplyStatus : int {
  MenuReply_Done = 1,
  // The request failed: its task ended without the module's answer, or the
  // module could not do it.
  MenuReply_Failed = 2,
  // SelectItemStatus only: the keypad leaves the menu for Now Playing.
  MenuReply_NowPlaying = 3,
};

class MenuExtension;

// What the screens reach of the Streamer, installed once at start-up by the
// program: the Streamer as requester of module tasks and its task processor.
struct MenuServices {
  MenuExtension* (*streamer)();
  void (*queueTask)(const StreamerTask& task);
};
void MENU_InstallServices(const MenuServices& services);

class MenuExtension {
 public:
  explicit MenuExtension(const std::string& name);
  virtual ~MenuExtension();

  virtual std::string title();
  // The base has no info text: asking it is a broken invariant.
  virtual const std::string info(StreamSession& session);
  virtual std::vector<std::string> help();
  virtual std::string verboseHelp();
  // Queues a GetList task; the module task replies.
  virtual void getList(unsigned start, unsigned count, int reqId, StreamSession& session);
  virtual void goBack(unsigned levels, int reqId, StreamSession& session) = 0;
  virtual void goHome(int reqId, StreamSession& session) = 0;
  virtual void setUserText(unsigned index, const std::string& text, StreamSession& session) = 0;
  virtual std::string getUserText(unsigned index, StreamSession& session) = 0;
  virtual bool isUserTextHidden(unsigned index, StreamSession& session);
  virtual void sendControl(int control, int reqId, StreamSession& session) = 0;
  // Opens the screen's menu level with its START and END rows; replies nothing.
  virtual void select(int reqId, StreamSession& session);
  virtual void selectItem(int n, int reqId, StreamSession& session) = 0;
  virtual int type() = 0;
  virtual int mode();
  virtual int selectedChoiceId(StreamSession& session);

  // The title in the current language.
  std::string name() const;
  // The title as the dictionaries know it, the same in every language.
  const std::string& untranslatedName() const { return name_; }
  // Posts a copy of msg to the named machine when it is registered and
  // working; otherwise nothing is posted.
  static void postMsg(const std::string& machineName, const Msg& msg);

  // where 1 appends to START, anything else to END.
  void add(MenuExtension* child, int where);
  void remove(MenuExtension* child);
  // Add one row per child to the session's current context; the number of
  // children in the list.
  int insertStart(StreamSession& session);
  int insertEnd(StreamSession& session);
  void clearStart();
  void clearEnd();
  void resetStart() { startList_.clear(); }
  void resetEnd() { endList_.clear(); }
  void clearUserText();

  std::vector<MXButton> buttons() const { return buttons_; }
  // b1 always; b2 and b3 unless they are the null button.
  void setButtons(const MXButton& b1, const MXButton& b2, const MXButton& b3);

  const std::string& flags() const { return flags_; }
  void setFlags(const std::string& flags) { flags_ = flags; }

  friend std::ostream& operator<<(std::ostream& os, const MenuExtension& mx);

 protected:
  // One "cmx" line: the prefix (class, operation and "("), the title, the
  // arguments each after ", ", and ")".
  void log(const char* prefix, const std::vector<long long>& arguments = {}) const;
  // Queues a task with the Streamer as requester and the caller's session.
  static void queueTask(int type, StreamSession& session, int reqId, unsigned d1, unsigned d2,
                        const std::string& string1 = "", const std::string& string2 = "");

  std::vector<MenuExtension*> endList_;
  std::vector<MenuExtension*> startList_;
  std::string flags_;
  std::string name_;
  std::vector<MXButton> buttons_;
  std::vector<std::string> help_;
  std::vector<std::string> userText_;
  std::vector<bool> hidden_;
  std::string verboseHelp_;

 private:
  int insertList(const std::vector<MenuExtension*>& list, bool atStart, StreamSession& session);
};
