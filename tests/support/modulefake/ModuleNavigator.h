// The module's menu state: a stack of levels (list, cursor, first line
// shown), what plays, and the DRC views it sends after each key. Lines per
// page come from register 73 (40 until written). After a key that changes
// the list the module sends the browse view, then a status update carrying
// the list position; both are separate DRC messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModuleMenu.h"

namespace modulefake {

class ModuleNavigator {
 public:
  using Views = std::vector<std::string>;
  using Note = std::function<void(const std::string&)>;
  // Told the title, URL and MIME type code whenever a stream starts,
  // before the views that show it.
  using StreamStarted = std::function<void(const std::string&, const std::string&, int)>;
  // Told the stream file type as a row of a service that names one starts
  // from its list, before the stream itself.
  using StreamTypeStarted = std::function<void(uint8_t)>;

  static constexpr int kDefaultLines = 40;
  // A row that starts from its list reports its play time once, this many
  // seconds in (a host takes a stream that has played so long as listened
  // to, and stores it for a restore); a module reports it every second, the
  // fake only this once.
  static constexpr int kRowPlayTime = 5;
  // The module's clock, in seconds.
  using Clock = std::function<double()>;

  ModuleNavigator(std::shared_ptr<ModuleMenu> menu, Note note);

  void setMenu(std::shared_ptr<ModuleMenu> menu);
  void onStreamStarted(StreamStarted started) { streamStarted_ = std::move(started); }
  void onStreamTypeStarted(StreamTypeStarted started) { streamTypeStarted_ = std::move(started); }
  void setClock(Clock clock) { clock_ = std::move(clock); }

  // One key write of register 72; sequences are collected until complete.
  Views key(uint8_t code);
  // The host asks for a stream by its URL (registers 78 to 80). The stream
  // of the row that plays, asked for again (as the host's resume after
  // power-up does), goes on as that row: its list's title (the channel),
  // service and play id stay. Any other plays as a list of its own, without
  // a play id.
  Views playStream(const std::string& title, const std::string& url, int mime);
  // Register 73: the lines of a page; answered with the page in the new size.
  Views setLines(int lines);
  Views currentView();
  // The play update with the row's play time once it is due: sent while
  // the row plays with its play view on show (a play update on a list would
  // stand for the play view); the row reports it once, whether sent or not.
  Views playTimeViews();
  // The text of the row that plays, or empty.
  std::string playingText() const;
  // Refresh View: the view shown, sent again, and the status with it,
  // whatever the view.
  Views refreshedView();

  // Injections from the control commands.
  std::string showMessage(int scrid, const std::string& text);
  // The current list loses its rows beyond count, as a list the module
  // refreshed shorter; std::out_of_range, changing nothing, when the row
  // that plays would go.
  Views shrink(int count);
  void dropNextListPosition() { dropListPosition_ = true; }
  void cutNextView() { cutNextView_ = true; }
  // Whether the next view is to be cut in half; asking clears it.
  bool takeCutNextView();
  void refuseNextStream() { refuseNextStream_ = true; }
  // The next browse view of the list with that title shows none of its
  // rows, while its list position still counts them: a short answer.
  void hideNextRows(const std::string& title) { hideRowsOf_ = title; }

 private:
  struct Level {
    std::shared_ptr<MenuList> list;
    int cursor = 0;  // 0-based row under the cursor
    int top = 0;     // first row shown
    void move(int lines, int count);
  };
  enum class Showing { Browse, Play, Message };

  Level& level() { return stack_.back(); }
  Level levelOf(const std::string& name) const;
  Views continueSequence(uint8_t code);
  Views singleKey(uint8_t code);
  Views argumentKey(uint8_t code, uint8_t argument);
  Views feedback(uint8_t code);
  Views enter();
  std::optional<uint8_t> serviceStreamType() const;
  void playRow(const std::shared_ptr<MenuList>& list, int index, std::optional<uint8_t> streamType);
  void play(const std::shared_ptr<MenuList>& list, int index);
  Views goTo(int cbid);
  Views scroll(int count);
  Views jump(char letter);
  Views skip(int step);
  Views search(const std::string& text);
  Views listChanged();
  std::string browseView();
  std::string playView();
  std::string statusUpdate();
  std::string playingUid() const;
  bool isPlaying(const std::shared_ptr<MenuList>& list, int index) const;

  Note note_;
  StreamStarted streamStarted_;
  StreamTypeStarted streamTypeStarted_;
  Clock clock_;
  std::shared_ptr<ModuleMenu> menu_;
  std::vector<Level> stack_;
  int lines_ = kDefaultLines;
  std::string playState_ = "empty";
  std::shared_ptr<MenuList> playingList_;  // null when nothing plays
  int playingIndex_ = 0;
  std::optional<uint8_t> playingStreamType_;  // the file type of its service, if named
  // When the row that plays started from its list, until its play time is
  // reported; none for a stream by URL.
  std::optional<double> rowStartedAt_;
  bool shuffle_ = false;
  std::string repeat_;  // "", "all" or "one"
  bool muted_ = false;
  bool accessPointMode_ = false;
  Showing showing_ = Showing::Browse;
  std::optional<MessageView> message_;
  std::vector<uint8_t> pending_;                // the key sequence being collected
  std::map<std::string, std::string> ratings_;  // TuneIn favourite marks by row id
  bool dropListPosition_ = false;
  bool cutNextView_ = false;
  bool refuseNextStream_ = false;
  std::string hideRowsOf_;
};

}  // namespace modulefake
