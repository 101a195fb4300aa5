/*
 * Turns key bytes into the XML views a menu screen would show. key() either collects a multi-byte
 * sequence in pending_ or acts at once. The handlers then change the level stack, the row that
 * plays or the view on show, and return the views in sending order. stack_ holds the path from the
 * home list to the list shown, and level() reads its back, so it must not be empty once a menu is
 * set. showing_ says which kind of view is current, which decides what Enter, Left, Information
 * and a search text do.
 */
#include "ModuleNavigator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "ModuleXml.h"

namespace modulefake {

namespace {

// DRC keys (register 72).
constexpr uint8_t kKeyEsc = 0x1E;
constexpr uint8_t kKeyRefresh = 0x1F;
constexpr uint8_t kKeyScrollUpN = 0x21;
constexpr uint8_t kKeyScrollDownN = 0x22;
constexpr uint8_t kKeyLeft = 0x25;
constexpr uint8_t kKeyScrollUp = 0x26;
constexpr uint8_t kKeyRight = 0x27;
constexpr uint8_t kKeyScrollDown = 0x28;
constexpr uint8_t kKeyEnter = 0x29;
constexpr uint8_t kKeyLike = 0x2D;
constexpr uint8_t kKeyDislike = 0x2E;
constexpr uint8_t kKeyJump = 0x99;
constexpr uint8_t kKeyGoTo = 0x9A;
constexpr uint8_t kKeySearch = 0x9B;
constexpr uint8_t kKeyAccessPointStart = 0x9D;
constexpr uint8_t kKeyAccessPointStop = 0x9F;
constexpr uint8_t kKeyHome = 0xAC;
constexpr uint8_t kKeyNext = 0xB0;
constexpr uint8_t kKeyPrevious = 0xB1;
constexpr uint8_t kKeyStop = 0xB2;
constexpr uint8_t kKeyPlayPause = 0xB3;
constexpr uint8_t kKeyInformation = 0xBA;
constexpr uint8_t kKeyRepeatToggle = 0xC0;
constexpr uint8_t kKeyRepeat = 0xC6;
constexpr uint8_t kKeyShuffle = 0xC7;
constexpr uint8_t kKeyMute = 0xC8;
constexpr uint8_t kKeyShuffleToggle = 0xDC;
constexpr uint8_t kKeysAirPlay[] = {0xDE, 0xDF, 0xE1, 0xE2};
constexpr uint8_t kKeyMuteToggle = 0xF1;
constexpr uint8_t kSearchTextStart = 0x7A;

// feedback() compares these with the playing list's cbid: a TuneIn row gets a rating in its play
// view, a Pandora row gets a message, and other services are only noted.
constexpr int kPandoraCbid = 26;
constexpr int kTuneInCbid = 24;

// Pandora's prompt for a station's new name: a search text typed while it
// shows answers it.
const MessageView kRenamePrompt(232, "PandoraRenameFunction");
const MessageView kSearchSent(498, "Searching");
const MessageView kStationSaved(499, "Station Saved");
const MessageView kUnableToBrowse(131, "Unable To Browse");
const char* const kLiked = "Pandora will play more music like this";
const char* const kBanned = "This track won't play again on this station";

// Keys followed by one argument byte and ESC, and keys followed by one
// argument byte alone.
bool takesArgumentAndEsc(uint8_t code) {
  return code == kKeyJump || code == kKeyGoTo || code == kKeyScrollUpN || code == kKeyScrollDownN;
}
bool takesArgumentOnly(uint8_t code) {
  return code == kKeyMute || code == kKeyShuffle || code == kKeyRepeat;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which bytes above 0x7F can be where char is signed.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string keyText(uint8_t code) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", code);
  return hex;
}

// Cuts a message at its bars and trims spaces and tabs: "One | Two" gives "One" and "Two". Empty
// pieces are kept, so the line numbers in the view still match the bars, and a text without a bar
// gives one line, even when it is empty.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop has no condition of its own; it ends by the return after the last piece, where find()
  // has met no further bar.
  for (size_t bar = text.find('|');; bar = text.find('|', start)) {
    std::string line =
        text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t");
    lines.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
    if (bar == std::string::npos) return lines;
    start = bar + 1;
  }
}

}  // namespace

// Moves the cursor by count, clamped to the list, and shifts the page only as far as needed to
// keep the cursor on it. With 40 lines, top 0 and the cursor at 39, one step down gives cursor 40
// and top 40 - 40 + 1 = 1.
void ModuleNavigator::Level::move(int lines, int count) {
  if (list->rows.empty()) return;
  cursor = std::max(0, std::min(static_cast<int>(list->rows.size()) - 1, cursor + count));
  if (cursor < top) {
    top = cursor;
  } else if (cursor >= top + lines) {
    top = cursor - lines + 1;
  }
}

// The callbacks start as do-nothing functions, since calling an empty std::function throws; note
// has no such default and must be callable. With the default clock stuck at 0.0 a play time never
// becomes due, so a caller who wants playTimeViews() to send must call setClock() first.
ModuleNavigator::ModuleNavigator(std::shared_ptr<ModuleMenu> menu, Note note)
    : note_(std::move(note)),
      streamStarted_([](const std::string&, const std::string&, int) {}),
      streamTypeStarted_([](uint8_t) {}),
      clock_([] { return 0.0; }) {
  setMenu(std::move(menu));
}

// Starts again from the new menu's home list. The playing list is dropped too, because it belongs
// to the old menu; shuffle, repeat and the ratings stay.
void ModuleNavigator::setMenu(std::shared_ptr<ModuleMenu> menu) {
  menu_ = std::move(menu);
  stack_ = {levelOf(menu_->home())};
  playingList_ = nullptr;
  playState_ = "empty";
}

ModuleNavigator::Level ModuleNavigator::levelOf(const std::string& name) const {
  Level level;
  level.list = menu_->list(name);
  return level;
}

bool ModuleNavigator::takeCutNextView() {
  const bool cut = cutNextView_;
  cutNextView_ = false;
  return cut;
}

// -- keys --------------------------------------------------------------

ModuleNavigator::Views ModuleNavigator::key(uint8_t code) {
  // An open sequence takes the byte whatever it is, so a code that would be a key on its own, such
  // as Home, counts as an argument or as search text here.
  if (!pending_.empty()) return continueSequence(code);
  if (takesArgumentAndEsc(code) || takesArgumentOnly(code) || code == kKeySearch) {
    pending_ = {code};
    return {};
  }
  return singleKey(code);
}

ModuleNavigator::Views ModuleNavigator::continueSequence(uint8_t code) {
  pending_.push_back(code);
  const uint8_t first = pending_[0];
  if (takesArgumentOnly(first)) {
    // Sequences of this kind are complete with their second byte. pending_ is cleared before
    // acting, so the next key starts afresh.
    const uint8_t argument = pending_[1];
    pending_.clear();
    return argumentKey(first, argument);
  }
  if (takesArgumentAndEsc(first)) {
    if (pending_.size() < 3) return {};
    const uint8_t argument = pending_[1];
    const uint8_t end = pending_[2];
    pending_.clear();
    // A wrong third byte drops the whole sequence, and that byte is not tried as a key of its own.
    // For example 0x9A 0x1A 0x1E goes to source 26, while 0x9A 0x1A 0x29 does nothing but leave a
    // note.
    if (end != kKeyEsc) {
      note_("key sequence " + keyText(first) + " " + keyText(argument) + " without ESC, ignored");
      return {};
    }
    return argumentKey(first, argument);
  }
  // Search: an optional key, the text start, the text, ESC.
  if (code != kKeyEsc) return {};
  // Leaves out the search key in front and the ESC at the end. pending_ holds at least these two
  // here, so the range is valid, though it may be empty.
  const std::vector<uint8_t> sequence(pending_.begin() + 1, pending_.end() - 1);
  pending_.clear();
  // The start code 0x7A is also the letter z in ASCII. Only the first one is taken as the start,
  // so 0x7A 'z' 'o' 'o' searches for "zoo". Bytes before it are skipped.
  auto start = std::find(sequence.begin(), sequence.end(), kSearchTextStart);
  if (start == sequence.end()) {
    note_("search without its text start, ignored");
    return {};
  }
  return search(std::string(start + 1, sequence.end()));
}

// Acts on keys that need no argument. An empty result means that the key sends no view, as with
// mute, AirPlay and unknown keys.
ModuleNavigator::Views ModuleNavigator::singleKey(uint8_t code) {
  switch (code) {
    case kKeyHome: stack_ = {levelOf(menu_->home())}; return listChanged();
    case kKeyLeft:
      // Leaving a message uncovers the list it was shown over, so no level is popped; a second
      // Left then goes up. The home level at the bottom stays, as level() needs one.
      if (showing_ == Showing::Message) {
        showing_ = Showing::Browse;
        message_.reset();
        return listChanged();
      }
      if (stack_.size() > 1) stack_.pop_back();
      return listChanged();
    case kKeyRight:
    case kKeyEnter: return enter();
    case kKeyScrollDown: return scroll(1);
    case kKeyScrollUp: return scroll(-1);
    case kKeyRefresh: return refreshedView();
    case kKeyInformation:
      // The key toggles: from the play view back to the list, from a list or a message to the play
      // view.
      if (showing_ == Showing::Play) return listChanged();
      showing_ = Showing::Play;
      return {playView()};
    case kKeyPlayPause:
      // With nothing playing the state stays "empty" and only the status is sent.
      if (playingList_) playState_ = playState_ == "play" ? "pause" : "play";
      return {statusUpdate()};
    case kKeyStop: {
      // Cleared before the views are built, since playView() and statusUpdate() both read
      // playingList_.
      playingList_ = nullptr;
      playState_ = "empty";
      // A play view on show empties with the stream.
      Views views;
      if (showing_ == Showing::Play) views.push_back(playView());
      views.push_back(statusUpdate());
      return views;
    }
    case kKeyNext: return skip(1);
    case kKeyPrevious: return skip(-1);
    case kKeyLike:
    case kKeyDislike: return feedback(code);
    case kKeyShuffleToggle: shuffle_ = !shuffle_; return {statusUpdate()};
    case kKeyRepeatToggle:
      // Steps from off to all, to one, and back to off.
      repeat_ = repeat_.empty() ? "all" : (repeat_ == "all" ? "one" : "");
      return {statusUpdate()};
    case kKeyMuteToggle: muted_ = !muted_; return {};
    case kKeyAccessPointStart:
    case kKeyAccessPointStop:
      accessPointMode_ = code == kKeyAccessPointStart;
      note_(std::string("access point mode ") + (accessPointMode_ ? "on" : "off"));
      return {statusUpdate()};
    default: break;
  }
  if (std::find(std::begin(kKeysAirPlay), std::end(kKeysAirPlay), code) != std::end(kKeysAirPlay)) {
    note_("AirPlay key " + keyText(code));
    return {};
  }
  note_("key " + keyText(code) + " not known, ignored");
  return {};
}

ModuleNavigator::Views ModuleNavigator::feedback(uint8_t code) {
  // TuneIn's favourite mark in the play view: rated 1 when added, 0 when
  // removed.
  if (playingList_ && playingList_->cbid == kTuneInCbid) {
    // Removing a favourite stores "0" instead of erasing the entry, so the play view goes on
    // carrying a rating element.
    ratings_[playingUid()] = code == kKeyLike ? "1" : "0";
    return {playView()};
  }
  if (!playingList_ || playingList_->cbid != kPandoraCbid) {
    note_("feedback without a Pandora track, ignored");
    return {};
  }
  return {showMessage(499, code == kKeyLike ? kLiked : kBanned)};
}

// Runs a completed sequence. Scroll counts and the source number are taken as raw byte values,
// while mute, shuffle and repeat expect a character: '1' for on, 'A' or 'R' for the repeat mode.
ModuleNavigator::Views ModuleNavigator::argumentKey(uint8_t code, uint8_t argument) {
  switch (code) {
    case kKeyJump: return jump(static_cast<char>(argument));
    case kKeyGoTo: return goTo(argument);
    case kKeyScrollDownN: return scroll(argument);
    // The byte is promoted to int before the minus, so an argument of 5 scrolls by -5 and does not
    // wrap around.
    case kKeyScrollUpN: return scroll(-argument);
    case kKeyMute: muted_ = argument == '1'; return {};
    case kKeyShuffle: shuffle_ = argument == '1'; return {statusUpdate()};
    default: break;
  }
  // Only the repeat key is left here, as the switch returns for the other sequence keys. Any
  // argument but 'A' or 'R' turns repeat off.
  repeat_ = argument == 'A' ? "all" : (argument == 'R' ? "one" : "");
  return {statusUpdate()};
}

// -- what the keys do --------------------------------------------------

ModuleNavigator::Views ModuleNavigator::enter() {
  if (showing_ == Showing::Play && playingList_ && !playingList_->options.empty()) {
    stack_.push_back(levelOf(playingList_->options));
    return listChanged();
  }
  Level& current = level();
  if (current.list->rows.empty()) return listChanged();
  const MenuRow& row = current.list->rows[static_cast<size_t>(current.cursor)];
  if (row.message) return {showMessage(row.message->first, row.message->second)};
  if (!row.opens.empty()) {
    stack_.push_back(levelOf(row.opens));
    return listChanged();
  }
  if (row.playable) {
    // Must come before the views are built: browseView() then marks this row with "+", and
    // playView() and statusUpdate() describe the new stream.
    playRow(current.list, current.cursor, serviceStreamType());
    // The list moves on to the chosen row, then the play view shows.
    showing_ = Showing::Play;
    return {browseView(), playView(), statusUpdate()};
  }
  return listChanged();
}

// The stream file type of the list shown or, when it names none, of the
// nearest list it was entered from (the service's own list).
std::optional<uint8_t> ModuleNavigator::serviceStreamType() const {
  // Walks from the list shown down to home. A search result list is on the stack as well, so a row
  // played from it takes the type of the list the search began in when the result list names none.
  for (auto level = stack_.rbegin(); level != stack_.rend(); ++level)
    if (level->list->streamType) return level->list->streamType;
  return std::nullopt;
}

// A row starts from its list (chosen, Next, Previous): the module reports
// its service's stream file type, when named, before the stream, and its
// play time once it has played kRowPlayTime.
void ModuleNavigator::playRow(const std::shared_ptr<MenuList>& list, int index,
                              std::optional<uint8_t> streamType) {
  playingStreamType_ = streamType;
  if (streamType) streamTypeStarted_(*streamType);
  play(list, index);
  // Set after play(), which clears the start time.
  rowStartedAt_ = clock_();
}

// The common start for rows and for streams asked for by URL. index must be a valid row of list,
// as the play view and the status later read the row through it unchecked. The start time is
// cleared here, so that only playRow() arms the play time report.
void ModuleNavigator::play(const std::shared_ptr<MenuList>& list, int index) {
  playingList_ = list;
  playingIndex_ = index;
  playState_ = "play";
  rowStartedAt_.reset();
  const MenuRow& row = list->rows[static_cast<size_t>(index)];
  streamStarted_(row.text, row.url, row.mime);
}

ModuleNavigator::Views ModuleNavigator::playStream(const std::string& title, const std::string& url,
                                                   int mime) {
  // The refusal holds for one request. It returns before any state changes, so what played before
  // goes on and no view is sent.
  if (refuseNextStream_) {
    refuseNextStream_ = false;
    note_("stream " + url + " does not play");
    return {};
  }
  // Matching by URL keeps the playing list and index, and with them the play id, the title and the
  // file type for a later Next.
  if (playingList_ && playingList_->rows[static_cast<size_t>(playingIndex_)].url == url) {
    play(playingList_, playingIndex_);
  } else {
    // The one-row list lets the play view, the status and skip() treat this stream like a menu
    // row. The row is marked playable, so Next and Previous start it again.
    auto stream = std::make_shared<MenuList>();
    stream->name = "stream";
    MenuRow row;
    row.text = title;
    row.flags = "p";
    row.playable = true;
    row.url = url;
    row.mime = mime;
    stream->rows.push_back(row);
    // The previous row's service has no part in this stream; without the reset a later Next would
    // report that service's file type.
    playingStreamType_.reset();
    play(stream, 0);
  }
  showing_ = Showing::Play;
  return {playView(), statusUpdate()};
}

// An empty name means the menu has no source with this number: a message is shown and the path
// stays as it was. Otherwise the path is rebuilt with home below the source, so Left leads home
// wherever the jump began.
ModuleNavigator::Views ModuleNavigator::goTo(int cbid) {
  const std::string name = menu_->source(cbid);
  if (name.empty()) return {showMessage(kUnableToBrowse.first, kUnableToBrowse.second)};
  stack_ = {levelOf(menu_->home()), levelOf(name)};
  return listChanged();
}

ModuleNavigator::Views ModuleNavigator::scroll(int count) {
  level().move(lines_, count);
  return listChanged();
}

// The cursor goes to the first row starting with the letter (or the first
// after it in the alphabet, or the last row); that row heads the page.
ModuleNavigator::Views ModuleNavigator::jump(char letter) {
  const std::vector<MenuRow>& rows = level().list->rows;
  if (rows.empty()) return listChanged();
  const std::string wanted = lower(std::string(1, letter));
  int index = static_cast<int>(rows.size()) - 1;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Counts on rows sorted by text, ignoring case. With Alpha, Delta and Mike, the letter c stops
    // at Delta, as "a" is before "c" and "d" is not. A row without text compares as empty and is
    // passed over.
    if (lower(rows[i].text.substr(0, 1)) >= wanted) {
      index = static_cast<int>(i);
      break;
    }
  }
  level().cursor = index;
  // Unlike move(), this puts the row at the top even near the end of the list, where the page is
  // then shorter.
  level().top = index;
  return listChanged();
}

// Steps among the playable rows of the list that plays, not of the list shown, and wraps at both
// ends.
ModuleNavigator::Views ModuleNavigator::skip(int step) {
  if (!playingList_) return {statusUpdate()};
  std::vector<int> playable;
  for (size_t i = 0; i < playingList_->rows.size(); ++i)
    if (playingList_->rows[i].playable) playable.push_back(static_cast<int>(i));
  if (playable.empty()) return {statusUpdate()};
  auto at = std::find(playable.begin(), playable.end(), playingIndex_);
  const int position = at == playable.end() ? 0 : static_cast<int>(at - playable.begin());
  const int count = static_cast<int>(playable.size());
  // The second addition keeps the index from going negative: with 3 playable rows, Previous from
  // position 0 gives (-1 % 3 + 3) % 3 = 2, the last one.
  playRow(playingList_, playable[static_cast<size_t>(((position + step) % count + count) % count)],
          playingStreamType_);
  return {playView(), statusUpdate()};
}

// A search text: the rename prompt takes it as the playing station's new
// name; anywhere else it lists every row with the text (Pandora first shows
// that it searches).
ModuleNavigator::Views ModuleNavigator::search(const std::string& text) {
  // Both the number and the text of the message must match the prompt. The answer replaces it as
  // the current message, so a further search text is an ordinary search again.
  if (showing_ == Showing::Message && message_ == kRenamePrompt) {
    // The title belongs to the list, so the play view's channel and the list's own heading both
    // change.
    if (playingList_) playingList_->title = text;
    return {showMessage(kStationSaved.first, kStationSaved.second)};
  }
  Views views;
  if (level().list->cbid == kPandoraCbid)
    views.push_back(showMessage(kSearchSent.first, kSearchSent.second));
  // The searching message is sent but not kept: listChanged() below makes the results the current
  // view, and a refresh then repeats those.
  message_.reset();
  auto found = std::make_shared<MenuList>();
  found->name = "search";
  found->title = "Search Results";
  found->cbid = level().list->cbid;
  for (const auto& list : menu_->lists()) {
    for (const MenuRow& row : list->rows) {
      // An empty text matches nothing and so leads to the "No results" row, though find() would
      // report it in every text.
      if (text.empty() || lower(row.text).find(lower(text)) == std::string::npos) continue;
      MenuRow copy = row;
      // enter() looks at a row's message first; without it the result goes on to what the row
      // opens or plays.
      copy.message.reset();
      found->rows.push_back(copy);
    }
  }
  if (found->rows.empty()) {
    MenuRow none;
    none.text = "No results for " + text;
    none.mime = ModuleMenu::kDefaultStreamMime;
    found->rows.push_back(none);
  }
  Level results;
  results.list = found;
  // The results go on top of the path, so Left returns to the list the search began in.
  stack_.push_back(results);
  for (const std::string& view : listChanged()) views.push_back(view);
  return views;
}

ModuleNavigator::Views ModuleNavigator::setLines(int lines) {
  // At least one line, so that the page can hold the cursor row. Going from 40 lines to 10 with
  // top 0 and the cursor at 12 moves top to 12 - 10 + 1 = 3, and the page shows rows 3 to 12.
  lines_ = std::max(1, lines);
  Level& current = level();
  if (current.cursor >= current.top + lines_) current.top = current.cursor - lines_ + 1;
  return listChanged();
}

// -- injections --------------------------------------------------------

std::string ModuleNavigator::showMessage(int scrid, const std::string& text) {
  // Records the message as the view on show besides returning it, so callers only pass the string
  // on. currentView() can then build it again from message_.
  showing_ = Showing::Message;
  message_ = MessageView(scrid, text);
  std::string body;
  const std::vector<std::string> lines = splitLines(text);
  for (size_t i = 0; i < lines.size(); ++i)
    body += "<text id=\"line" + std::to_string(i) + "\">" + xmlEscape(lines[i]) + "</text>";
  return "<view id=\"msg\"><text id=\"scrid\">" + std::to_string(scrid) + "</text>" + body +
         "</view>";
}

// Cuts the list itself, which other holders of the same pointer see too. A negative count is taken
// as 0, and a count above the size changes nothing, so the list does not grow.
ModuleNavigator::Views ModuleNavigator::shrink(int count) {
  Level& current = level();
  std::vector<MenuRow>& rows = current.list->rows;
  const size_t kept = std::min(rows.size(), static_cast<size_t>(std::max(0, count)));
  // The views read the playing row from its list, so it stays there.
  if (playingList_ == current.list && static_cast<size_t>(playingIndex_) >= kept) {
    const std::string least = std::to_string(playingIndex_ + 1);
    throw std::out_of_range("row " + least + " plays: the list keeps at least " + least + " rows");
  }
  rows.resize(kept);
  // For an emptied list the inner minimum is -1, and the outer maximum brings the cursor back to
  // 0.
  current.cursor = std::max(0, std::min(current.cursor, static_cast<int>(rows.size()) - 1));
  current.top = std::min(current.top, current.cursor);
  return listChanged();
}

// -- views -------------------------------------------------------------

ModuleNavigator::Views ModuleNavigator::listChanged() {
  showing_ = Showing::Browse;
  return {browseView(), statusUpdate()};
}

ModuleNavigator::Views ModuleNavigator::refreshedView() {
  Views views = currentView();
  // Tested after currentView(), which may itself fall back to the list. listChanged() has then
  // added a status already, and a second one would repeat it.
  if (showing_ != Showing::Browse) views.push_back(statusUpdate());
  return views;
}

ModuleNavigator::Views ModuleNavigator::currentView() {
  if (showing_ == Showing::Message && message_)
    return {showMessage(message_->first, message_->second)};
  if (showing_ == Showing::Play) return {playView()};
  return listChanged();
}

// Compares the list pointers, not the contents: a row played from search results is marked there,
// but not in the list it was copied from.
bool ModuleNavigator::isPlaying(const std::shared_ptr<MenuList>& list, int index) const {
  return playingList_ == list && playingIndex_ == index;
}

std::string ModuleNavigator::browseView() {
  const Level& current = level();
  const MenuList& list = *current.list;
  std::string view = "<view id=\"browse\"><text id=\"title\">" + xmlEscape(list.title) +
                     "</text><text id=\"scrid\">" + xmlEscape(list.scrid) +
                     "</text><text id=\"cbid\">" + std::to_string(list.cbid) + "</text>";
  int end = std::min(static_cast<int>(list.rows.size()), current.top + lines_);
  // Works once: the title is cleared as soon as it matches, and the empty page comes from ending
  // the loop where it starts. An empty title means that nothing is to be hidden.
  if (!hideRowsOf_.empty() && list.title == hideRowsOf_) {
    hideRowsOf_.clear();
    end = current.top;
  }
  for (int index = current.top; index < end; ++index) {
    const MenuRow& row = list.rows[static_cast<size_t>(index)];
    // Ids count from the top of the page, not of the list: with top 40, row 42 is "line2" and its
    // play id "uID2".
    const std::string n = std::to_string(index - current.top);
    // The row's own flags come first, then "s" for the cursor and "+" for the playing row: a row
    // with "p" that is both has "ps+".
    std::string flags = row.flags;
    if (index == current.cursor) flags += "s";
    if (isPlaying(current.list, index)) flags += "+";
    const std::string flag = flags.empty() ? "" : " flag=" + xmlQuoteAttribute(flags);
    view += "<text id=\"line" + n + "\"" + flag + ">" + xmlEscape(row.text) + "</text>";
    if (!row.uid.empty()) view += "<text id=\"uID" + n + "\">" + xmlEscape(row.uid) + "</text>";
  }
  return view + "</view>";
}

std::string ModuleNavigator::playView() {
  if (!playingList_) return "<view id=\"play\"><text id=\"track\"></text></view>";
  const MenuRow& row = playingList_->rows[static_cast<size_t>(playingIndex_)];
  // The rating element is sent only for a row that has been marked; an unmarked row has none,
  // which differs from "0".
  auto rating = ratings_.find(row.uid);
  const std::string rated =
      rating == ratings_.end() ? "" : "<text id=\"rating\">" + rating->second + "</text>";
  return "<view id=\"play\"><text id=\"track\">" + xmlEscape(row.text) +
         "</text><text id=\"channel\">" + xmlEscape(playingList_->title) +
         "</text><text id=\"artist\">" + xmlEscape(row.artist) + "</text><text id=\"album\">" +
         xmlEscape(row.album) + "</text>" + rated + "</view>";
}

ModuleNavigator::Views ModuleNavigator::playTimeViews() {
  // A row started at 100.0 has nothing to report until the clock reads 105.0. The clock is not
  // held by a pause.
  if (!rowStartedAt_ || clock_() < *rowStartedAt_ + kRowPlayTime) return {};
  // Cleared before the other checks, so a report that falls due while paused or while a list shows
  // is dropped, not sent later.
  rowStartedAt_.reset();
  if (!playingList_ || playState_ != "play" || showing_ != Showing::Play) return {};
  return {"<update id=\"play\"><value id=\"timep\">" + std::to_string(kRowPlayTime) +
          "</value></update>"};
}

std::string ModuleNavigator::playingText() const {
  return playingList_ ? playingList_->rows[static_cast<size_t>(playingIndex_)].text : "";
}

std::string ModuleNavigator::playingUid() const {
  return playingList_ ? playingList_->rows[static_cast<size_t>(playingIndex_)].uid : "";
}

std::string ModuleNavigator::statusUpdate() {
  const Level& current = level();
  const size_t count = current.list->rows.size();
  std::string listPosition;
  // For one status only, the position element goes out without value or maximum.
  if (dropListPosition_) {
    dropListPosition_ = false;
    listPosition = "<value id=\"listpos\"/>";
  } else {
    // The position counts from 1: the cursor at index 4 of 20 rows sends 5 with max 20. An empty
    // list sends 0 with max 0.
    listPosition = "<value id=\"listpos\" max=\"" + std::to_string(count) + "\">" +
                   std::to_string(count ? current.cursor + 1 : 0) + "</value>";
  }
  const std::string uid = playingUid();
  // The service of what plays comes first; the list shown stands in only when nothing plays.
  const int cbid = playingList_ ? playingList_->cbid : current.list->cbid;
  // Repeat one and repeat all both send "repeat"; only the text attribute "all" tells them apart.
  return "<update id=\"status\"><icon id=\"play\">" + playState_ + "</icon><icon id=\"shuffle\">" +
         (shuffle_ ? "shuffle" : "off") + "</icon><icon id=\"repeat\"" +
         (repeat_ == "all" ? " text=\"all\"" : "") + ">" + (repeat_.empty() ? "off" : "repeat") +
         "</icon><icon id=\"curPlayId\" text=" + xmlQuoteAttribute(uid) + ">" +
         (uid.empty() ? "" : "id") + "</icon><text id=\"cbid\">" + std::to_string(cbid) +
         "</text><value id=\"busy\">0</value>" + listPosition + "</update>";
}

}  // namespace modulefake
