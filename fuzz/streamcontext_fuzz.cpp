// One browse level fed as the module task feeds it: list lengths and rows
// from the module (any position, flags and text), shrinking lists, page
// starts, jumps to cached letters, play marks, and selections that the caller
// has checked against the choice list. No fatal check may be reachable from
// this, and after every step the filter count matches the hidden rows, every
// cached row lies inside the list, and a page never shows a hidden row or
// more rows than fit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Locale.h"
#include "StreamSession.h"
#include "StubScreen.h"
#include "TestTopLevel.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Flag letters of module rows, hidden ones among them.
const std::string kFlagLetters = "dpsU+@#%qBDKxe";

MenuItem moduleRow(Input& in, StubScreen& streamer) {
  const unsigned id = in.byte();
  const uint8_t shape = in.byte();
  MenuItem row(id, (shape & 0x80) ? std::string() : "Row " + std::to_string(id), &streamer);
  std::string flags;
  for (unsigned n = shape & 0x03; n > 0; --n)
    flags += kFlagLetters[in.byte() % kFlagLetters.size()];
  row.setFlags(flags);
  row.setUid("u" + std::to_string(shape % 5));
  return row;
}

void checkInvariants(StreamSession& session, StreamContext& context) {
  unsigned hidden = 0;
  for (const MenuItem& row : context.devChoices()) {
    check(row.id() >= 1 && row.id() <= context.maxDevChoices());
    if (row.filter()) ++hidden;
  }
  check(hidden == context.filterCount());
  check(context.filterCount() <= context.maxDevChoices());

  std::vector<MenuItem> choices;
  context.getChoiceList(choices);
  check(choices.size() <= context.size());
  check(context.selectedChoiceId() <= choices.size());
  check(session.totalChoices() == context.size());

  std::vector<MenuItem> page;
  const bool complete = context.getPage(page);
  check(page.size() <= context.linesPerPage());
  for (const MenuItem& row : page) check(!row.filter());
  // Without rows around the module list, a page held in the cache is found
  // whole.
  if (context.startChoices().empty() && context.endChoices().empty() && context.havePage()) {
    check(complete);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Locale& locale = *new Locale;
  // The Streamer (kind 0) owns module rows.
  static StubScreen& streamer = *new StubScreen("Streamer", 0);
  static StubScreen& screen = *new StubScreen("Settings", MenuItemType_Menu);
  (void)locale;

  Input in(data, size);
  TestTopLevel topLevel;
  StreamSession session("UI:1:2:81", topLevel);
  session.setLinesPerPage(1 + in.byte() % 8);
  StreamContext& context = session.currentContext();
  for (int steps = 0; !in.empty() && steps < 256; ++steps) {
    switch (in.byte() % 10) {
      case 0: {  // a page report: the list's length, then a run of rows
        context.setMaxDevChoices(in.byte());
        for (unsigned n = in.byte() % 8; n > 0; --n) context.addDevChoice(moduleRow(in, streamer));
        break;
      }
      case 1: context.addDevChoice(moduleRow(in, streamer)); break;
      case 2: context.setMaxDevChoices(in.byte()); break;
      case 3: context.setStartChoice(in.byte()); break;
      case 4: {  // the caller checks a position before selecting it
        std::vector<MenuItem> choices;
        context.getChoiceList(choices);
        const unsigned n = in.byte();
        if (n < choices.size()) check(context.selectedItem(n).id() == choices[n].id());
        break;
      }
      case 5: {  // a letter the module jumped to, looked up first as callers do
        const char letter = static_cast<char>(in.byte());
        const unsigned id = in.byte();
        if (!context.jump(letter)) context.cacheJump(letter, id);
        check(context.jump(letter));
        break;
      }
      case 6: {
        MenuItem found;
        const std::string uid = "u" + std::to_string(in.byte() % 6);
        if (context.findByPlayId(uid, found)) check(found.uid() == uid);
        context.curPlayId(uid);
        break;
      }
      case 7: context.curPlayId(static_cast<unsigned>(in.byte())); break;
      case 8:
        if (in.byte() & 1) {
          context.clearSelected();
        } else {
          context.clearCurPlay();
        }
        break;
      default: context.addStartChoice(MenuItem(0, "Search", &screen), -1); break;
    }
    checkInvariants(session, context);
  }
  check(!context.info().empty());
  check(!session.info().empty());
  return 0;
}
