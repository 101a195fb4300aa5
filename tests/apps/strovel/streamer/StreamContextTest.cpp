// One menu level: pages over cached module rows with gaps, hidden rows and
// rows of the screens around them, the filter and its count, a list that
// shrinks, selection, play marks, the jump cache and the texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Locale.h"
#include "MenuTestScreens.h"
#include "StreamContext.h"
#include "StreamSession.h"
#include "TestTopLevel.h"

namespace {

// Fills one menu level with rows and checks what it shows: pages of up to five, the hidden rows
// and their count, the selection, the play mark, the jump targets and the text dump. A level joins
// START rows, cached module rows and END rows into one list, in that order, leaving hidden rows
// out. The module rows are keyed by their position in the module's list, and setMaxDevChoices()
// says how long that list is, which is how a row not cached yet is told from the end. Filter
// count, size and start position have to stay in step whenever rows or that limit change.
std::vector<std::string> texts(const std::vector<MenuItem>& rows) {
  std::vector<std::string> out;
  for (const MenuItem& row : rows) out.push_back(row.description());
  return out;
}

}  // namespace

// Holds a session with one extra level pushed, and helpers that make rows for it. Members are
// built in the order written, which matters here: the session takes the top level, and the context
// comes out of the session.
class StreamContextTest : public ::testing::Test {
 protected:
  // A module row as the module task caches it: its position as id and the
  // Streamer (kind 0) as requester.
  MenuItem devRow(unsigned id, const std::string& flags = "d") {
    MenuItem row(id, "Row " + std::to_string(id), &streamer);
    row.setFlags(flags);
    return row;
  }
  // The id 0 is not what the row ends up with: once added, the first START row answers to id 1,
  // which the selection test relies on.
  MenuItem screenRow(const std::string& text) { return MenuItem(0, text, &screen); }

  StreamContext& cacheRows(unsigned max, unsigned first, unsigned last,
                           const std::vector<unsigned>& hidden = {}) {
    // Works on the session's current level instead of the fixture's reference, so it also serves
    // tests that have cleared the session and pushed a new level.
    StreamContext& context = session.currentContext();
    // The limit is set before the rows, because addDevChoice() refuses a row whose id lies beyond
    // it.
    context.setMaxDevChoices(max);
    for (unsigned id = first; id <= last; ++id) {
      // A row in the hidden list gets "q" added to its flags, and that letter is what makes the
      // context filter it out.
      bool hide = false;
      for (unsigned h : hidden) hide = hide || h == id;
      context.addDevChoice(devRow(id, hide ? "dq" : "d"));
    }
    return context;
  }

  Locale locale;
  TestScreen streamer{"Streamer", 0};
  TestScreen screen{"Settings"};
  TestTopLevel topLevel;
  StreamSession session{"UI:1:2:81", topLevel};
  // Refers to a level owned by the session. Tests that call session.clear() take a new reference
  // afterwards and leave this one alone.
  StreamContext& context = session.pushContext();
};

TEST_F(StreamContextTest, PagesOverCachedRows) {
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned, unsigned>> cachedRanges;
    std::vector<unsigned> hidden;
    unsigned max;
    unsigned startChoice;
    std::vector<std::string> page;
    bool complete;
    bool havePage;
  };
  // The start choice counts visible rows to skip, not ids: with row 2 hidden, a start of 1 skips
  // Row 1 and the page begins at Row 3. A missing row ends the page early and makes it incomplete,
  // though the rows before the gap are still returned. A gap behind a full page does not matter,
  // and a short page is complete when the list itself ends there. With every row hidden the page
  // is complete but empty, and havePage() says false.
  const Case cases[] = {
      {"short last page ends the list",
       {{1, 8}},
       {},
       8,
       5,
       {"Row 6", "Row 7", "Row 8"},
       true,
       true},
      {"first row of the page missing", {{1, 5}, {7, 8}}, {}, 8, 5, {}, false, false},
      {"full first page before a gap",
       {{1, 5}, {7, 8}},
       {},
       8,
       0,
       {"Row 1", "Row 2", "Row 3", "Row 4", "Row 5"},
       true,
       true},
      {"gap inside the page",
       {{1, 3}, {5, 8}},
       {},
       8,
       0,
       {"Row 1", "Row 2", "Row 3"},
       false,
       false},
      {"page not cached yet", {{1, 5}}, {}, 20, 5, {}, false, false},
      {"hidden row shifts the page",
       {{1, 6}},
       {2},
       6,
       1,
       {"Row 3", "Row 4", "Row 5", "Row 6"},
       true,
       true},
      {"hidden rows never shown",
       {{1, 8}},
       {3, 4},
       8,
       0,
       {"Row 1", "Row 2", "Row 5", "Row 6", "Row 7"},
       true,
       true},
      {"every row hidden", {{1, 3}}, {1, 2, 3}, 3, 0, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an emptied session with a new level, so rows, limit and start position
    // of the case before are gone.
    session.clear();
    session.pushContext();
    StreamContext* current = &session.currentContext();
    current->setMaxDevChoices(c.max);
    // A case may cache two ranges with a gap between them. Each call sets the same limit again,
    // which leaves the rows of the first range in place.
    for (const auto& range : c.cachedRanges) cacheRows(c.max, range.first, range.second, c.hidden);
    current->setStartChoice(c.startChoice);
    std::vector<MenuItem> page;
    EXPECT_EQ(current->getPage(page), c.complete);
    EXPECT_EQ(texts(page), c.page);
    EXPECT_EQ(current->havePage(), c.havePage);
  }
}

TEST_F(StreamContextTest, PageJoinsScreenRowsAndModuleRows) {
  context.addStartChoice(screenRow("Search"), -1);
  context.addStartChoice(screenRow("Favourites"), -1);
  cacheRows(8, 1, 8);
  std::vector<MenuItem> page;
  EXPECT_TRUE(context.getPage(page));
  // Two START rows leave room for three of the eight module rows on a page of five, while size()
  // counts the whole list, 2 + 8 = 10.
  EXPECT_EQ(texts(page),
            (std::vector<std::string>{"Search", "Favourites", "Row 1", "Row 2", "Row 3"}));
  EXPECT_EQ(context.size(), 10u);

  // A short module list is followed by the END rows on the same page.
  session.clear();
  StreamContext& shortList = session.pushContext();
  shortList.setMaxDevChoices(2);
  shortList.addDevChoice(devRow(1));
  shortList.addDevChoice(devRow(2));
  shortList.addEndChoice(screenRow("Back to top"), -1);
  // The vector still holds the five rows of the page before, and exactly three are expected, so
  // getPage() replaces what it is given instead of appending.
  EXPECT_TRUE(shortList.getPage(page));
  EXPECT_EQ(texts(page), (std::vector<std::string>{"Row 1", "Row 2", "Back to top"}));
  EXPECT_TRUE(shortList.havePage());
}

TEST_F(StreamContextTest, FilterHidesModuleRowsByTextAndFlags) {
  struct Case {
    const char* flags;
    const char* description;
    bool moduleRow;
    bool hidden;
  };
  // For module rows, "U" hides the row unless "d" is there too, in either order, while "q", "D" or
  // an empty text hide it even beside "p" or "d". Case matters: a small "u" hides nothing. Rows of
  // a screen stay visible with the same "q" or empty text.
  const Case cases[] = {
      {"dU", "Artists", true, false},  {"U", "Artists", true, true}, {"sU", "Artists", true, true},
      {"Us", "Artists", true, true},   {"pq", "Song", true, true},   {"d", "", true, true},
      {"pD", "Song", true, true},      {"u", "Song", true, false},   {"Ud", "Song", true, false},
      {"q", "Settings", false, false}, {"", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flags) + " \"" + c.description + "\"");
    // A context of its own for each case, not pushed on the session, so the count starts at zero
    // and the one row is the only one in it.
    StreamContext fresh(&session);
    fresh.setMaxDevChoices(1);
    MenuItem row(1, c.description, c.moduleRow ? static_cast<MenuExtension*>(&streamer) : &screen);
    row.setFlags(c.flags);
    ASSERT_TRUE(fresh.addDevChoice(row));
    EXPECT_EQ(fresh.devChoices().begin()->filter(), c.hidden);
    EXPECT_EQ(fresh.filterCount(), c.hidden ? 1u : 0u);
    EXPECT_EQ(fresh.size(), c.hidden ? 0u : 1u);
    std::vector<MenuItem> choices;
    EXPECT_TRUE(fresh.getChoiceList(choices));
    EXPECT_EQ(choices.size(), c.hidden ? 0u : 1u);
  }
}

TEST_F(StreamContextTest, AddingARowAgainKeepsOneRowAndTheCountRight) {
  context.setMaxDevChoices(3);
  const MenuItem hidden = devRow(2, "dq");
  context.addDevChoice(hidden);
  context.addDevChoice(hidden);
  EXPECT_EQ(context.devChoices().size(), 1u);
  EXPECT_EQ(context.filterCount(), 1u);

  // The stored row itself, hidden mark included, changes nothing either.
  const MenuItem stored = *context.devChoices().begin();
  context.addDevChoice(stored);
  EXPECT_EQ(context.filterCount(), 1u);

  // A visible row of that id replaces it and the count follows.
  context.addDevChoice(devRow(2));
  EXPECT_EQ(context.filterCount(), 0u);
  EXPECT_FALSE(context.devChoices().begin()->filter());

  // A shorter list drops the hidden row and counts it out.
  context.addDevChoice(devRow(3, "dq"));
  EXPECT_EQ(context.filterCount(), 1u);
  // Row 3 lies beyond the new limit of 2 and is dropped. If its hidden mark stayed in the count,
  // size() would come out one too small.
  context.setMaxDevChoices(2);
  EXPECT_EQ(context.filterCount(), 0u);
}

TEST_F(StreamContextTest, ClearSelectedRefiltersTheRow) {
  context.setMaxDevChoices(3);
  context.addDevChoice(devRow(1, "d"));
  context.addDevChoice(devRow(2, "Us"));
  context.addDevChoice(devRow(3, "ps"));
  EXPECT_EQ(context.filterCount(), 1u);
  context.clearSelected();  // row 2: "U" alone is still hidden
  // Found although the probe has the flags "d" and the stored row has "U", so flags play no part
  // in the lookup.
  auto row2 = context.devChoices().find(devRow(2));
  EXPECT_EQ(row2->flags(), "U");
  EXPECT_TRUE(row2->filter());
  EXPECT_EQ(context.filterCount(), 1u);
  // Two rows carried the "s" mark; the first call is checked on row 2 and this second one on row
  // 3.
  context.clearSelected();
  EXPECT_EQ(context.devChoices().find(devRow(3))->flags(), "p");
}

TEST_F(StreamContextTest, ShrinkingListDropsRowsBeyondItsEndAndKeepsThePageInside) {
  cacheRows(10, 1, 10, {2, 7, 8, 9});
  context.setStartChoice(5);
  // Rows 2, 7, 8 and 9 are hidden, which leaves six visible, so a start of 5 points at the last of
  // them, Row 10.
  ASSERT_EQ(context.filterCount(), 4u);

  context.setMaxDevChoices(3);
  EXPECT_EQ(context.devChoices().size(), 3u);
  EXPECT_EQ(context.filterCount(), 1u);
  EXPECT_EQ(context.size(), 2u);
  // Rows 1 to 3 remain and row 2 is hidden, so two are visible. The start of 5 would lie past them
  // and is pulled back to 1, the last visible row, which makes the page show Row 3.
  EXPECT_EQ(context.startChoice(), 1u);
  std::vector<MenuItem> page;
  EXPECT_TRUE(context.getPage(page));
  EXPECT_EQ(texts(page), std::vector<std::string>{"Row 3"});

  // Rows the module reports outside its list are not cached at all, so the
  // hidden ones cannot push the count over the list.
  EXPECT_FALSE(context.addDevChoice(devRow(4, "q")));
  EXPECT_FALSE(context.addDevChoice(devRow(0, "q")));
  EXPECT_EQ(context.filterCount(), 1u);

  // With no rows left there is no last row to go back to, so the start becomes 0; the value is
  // unsigned and must not step below that. An empty list still gives a complete page, and the
  // vector is emptied of Row 3.
  context.setMaxDevChoices(0);
  EXPECT_EQ(context.filterCount(), 0u);
  EXPECT_EQ(context.startChoice(), 0u);
  EXPECT_TRUE(context.getPage(page));
  EXPECT_TRUE(page.empty());
}

TEST_F(StreamContextTest, SelectionByPositionInTheChoiceList) {
  // Zero means that nothing is selected, which is possible because the answer counts from one.
  EXPECT_EQ(context.selectedChoiceId(), 0u);
  context.addStartChoice(screenRow("Search"), -1);
  cacheRows(4, 1, 4, {2});

  // The argument counts from zero over visible rows, while selectedChoiceId() counts from one:
  // index 2 here is place 3. That Row 3 also has the id 3 is a coincidence of one START row and
  // one hidden row cancelling out.
  const MenuItem& chosen = context.selectedItem(2);  // Search, Row 1, Row 3
  EXPECT_EQ(chosen.description(), "Row 3");
  EXPECT_EQ(context.selectedId(), 3u);
  EXPECT_EQ(context.selectedChoiceId(), 3u);

  // The first row of equal id wins: START row 1 before module row 1.
  context.selectedItem(1);
  EXPECT_EQ(context.selectedChoiceId(), 1u);

  // A selection the list no longer holds answers the list's length.
  context.selectedItem(3);
  context.setMaxDevChoices(2);
  EXPECT_EQ(context.selectedId(), 4u);
  EXPECT_EQ(context.selectedChoiceId(), 2u);

  // Two rows are left, so index 2 is the first one out of range. The check stops the program,
  // hence the child process.
  ChildResult outside = runInChild([this] { context.selectedItem(2); });
  EXPECT_NE(outside.signal, 0);
  EXPECT_NE(outside.err.find("StreamContext::selectedItem(): 2 is out of range 0..1\n"),
            std::string::npos)
      << outside.err;
  EXPECT_NE(outside.err.find("(num < choiceList.size())"), std::string::npos);
}

TEST_F(StreamContextTest, PlayMarkMovesToThePlayingRow) {
  context.setMaxDevChoices(4);
  for (unsigned id = 1; id <= 4; ++id) {
    // Row 2 starts out both selected and playing, to see what moving the mark does to each letter.
    MenuItem row = devRow(id, id == 2 ? "ps+" : "p");
    row.setUid("uid" + std::to_string(id));
    context.addDevChoice(row);
  }
  MenuItem found;
  EXPECT_TRUE(context.findByPlayId("uid3", found));
  EXPECT_EQ(found.id(), 3u);
  EXPECT_FALSE(context.findByPlayId("none", found));

  context.curPlayId("uid3");
  // Moving the mark takes the "s" from the old row along with the "+", so "ps+" becomes plain "p".
  EXPECT_EQ(context.devChoices().find(devRow(2))->flags(), "p");
  EXPECT_EQ(context.devChoices().find(devRow(3))->flags(), "p+");

  // An unknown play id still takes the old mark away.
  context.curPlayId("none");
  EXPECT_EQ(context.devChoices().find(devRow(3))->flags(), "p");

  // An unsigned argument picks the overload that goes by row id instead of uid. Calling it twice
  // must not append a second "+".
  context.curPlayId(4u);
  context.curPlayId(4u);
  EXPECT_EQ(context.devChoices().find(devRow(4))->flags(), "p+");
  EXPECT_EQ(context.filterCount(), 0u);

  context.clearCurPlay();
  for (const MenuItem& row : context.devChoices()) EXPECT_FALSE(row.isActive()) << row.id();

  // An explicit std::string is passed to reach the uid overload, where an empty uid is reported as
  // an error instead of matching rows that have none.
  ChildResult empty = runInChild([this] { context.curPlayId(std::string()); });
  EXPECT_NE(empty.err.find("Cannot set uid flag with empty UID string!"), std::string::npos);
}

// The module's view marks the row it plays and the play id marks it again; a
// copy may come with more than one row marked. Whatever was marked, the next
// play id leaves exactly one row marked, the one it names.
TEST_F(StreamContextTest, APlayIdLeavesOnlyItsRowMarked) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;  // rows 1 to 3 before
    const char* playing;             // the uid of the row that plays now
  } cases[] = {
      {"marked by the view and the play id", {"p++", "p", "p"}, "uid2"},
      {"two rows marked", {"ps+", "p+", "p"}, "uid3"},
      {"the same row again", {"p+", "p", "p"}, "uid1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamContext fresh(&session);
    fresh.setMaxDevChoices(3);
    for (unsigned id = 1; id <= 3; ++id) {
      // Ids start at 1 and the flags vector at 0, hence the shift by one.
      MenuItem row = devRow(id, c.flags[id - 1]);
      row.setUid("uid" + std::to_string(id));
      fresh.addDevChoice(row);
    }
    // In the second case rows 1 and 2 are marked and uid3 plays: both lose their "+", row 1 its
    // "s" too, and row 3 alone ends with "p+".
    fresh.curPlayId(c.playing);
    for (const MenuItem& row : fresh.devChoices())
      EXPECT_EQ(row.flags(), row.uid() == c.playing ? "p+" : "p") << row.id();
    // By row id as well, twice.
    fresh.curPlayId(2u);
    fresh.curPlayId(2u);
    for (const MenuItem& row : fresh.devChoices())
      EXPECT_EQ(row.flags(), row.id() == 2 ? "p+" : "p") << row.id();
  }
}

TEST_F(StreamContextTest, JumpCacheIsCaseBlindAndKeepsEachLetterOnce) {
  EXPECT_FALSE(context.jump('k'));
  EXPECT_FALSE(context.isJumpCached('K'));
  // The cached position counts from one and the start choice from zero, so 17 becomes 16.
  context.cacheJump('k', 17);
  EXPECT_TRUE(context.isJumpCached('K'));
  EXPECT_TRUE(context.jump('K'));
  EXPECT_EQ(context.startChoice(), 16u);

  // Position 0 has nothing before it, so the start stays 0 instead of wrapping around below zero.
  context.cacheJump('7', 0);
  EXPECT_TRUE(context.jump('7'));
  EXPECT_EQ(context.startChoice(), 0u);

  // A letter cached a second time, in either case, is a broken invariant:
  // the program stops with the report instead of losing the first entry.
  for (char again : {'k', 'K'}) {
    // The failed insert happens in the child's copy of the context, so the parent can go on and
    // check that its first entry still leads to 16.
    ChildResult twice = runInChild([this, again] { context.cacheJump(again, 20); });
    EXPECT_NE(twice.signal, 0) << again;
    EXPECT_NE(twice.err.find(std::string("StreamContext::jump() could not add ") + again +
                             "-->20 to jump map\n\n"),
              std::string::npos)
        << twice.err;
    EXPECT_NE(twice.err.find("ret.second"), std::string::npos) << twice.err;
  }
  EXPECT_TRUE(context.jump('k'));
  EXPECT_EQ(context.startChoice(), 16u);
}

TEST_F(StreamContextTest, NavigationCommandText) {
  struct Case {
    int cmd;
    unsigned source;
    const char* text1;
    const char* text2;
    const char* text;
  };
  // The source gets a name just with command 1. With the others the name is empty, which leaves
  // two spaces before the first quoted text. An unlisted source such as 13 prints "unknown" in
  // small letters, while command 4 prints "Unknown" with a capital.
  const Case cases[] = {
      {1, 7, "", "", "1 (GoTo) 7 (Pandora) \"\" \"\""},
      {1, 13, "", "", "1 (GoTo) 13 (unknown) \"\" \"\""},
      {1, 3, "", "", "1 (GoTo) 3 (DLNA) \"\" \"\""},
      {4, 7, "", "", "4 (Unknown) 7  \"\" \"\""},
      {0, 0, "a", "b c", "0 (None) 0  \"a\" \"b c\""},
      {6, 5, "", "", "6 (Invalid) 5  \"\" \"\""},
  };
  for (const Case& c : cases) {
    context.setBcCmd(c.cmd, c.source, c.text1, c.text2);
    EXPECT_EQ(context.bcCmd().toString(), c.text);
  }
}

TEST_F(StreamContextTest, InfoListsTheFieldsAndOnlyTheSetsThatHoldRows) {
  context.setMaxDevChoices(2);
  MenuItem row = devRow(2, "dq");
  row.setUid("u2");
  // Row 2 goes in before row 1, but the dump lists row 1 first, so the order comes from the ids
  // and not from the time of adding.
  context.addDevChoice(row);
  context.addDevChoice(devRow(1));
  // Index 0 is Row 1, the only visible row, which is also why the dump gives a size of 1.
  context.selectedItem(0);
  const std::string info = context.info();
  EXPECT_NE(info.find(" * Session            UI:1:2:81\n   `-- linesPerPage   5\n"
                      "   size               1\n   selected ID Num    1\n"
                      "   selected Desc     \"Row 1\"\n"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("   selected Item MX   Streamer\n"), std::string::npos) << info;
  EXPECT_NE(info.find("   bcCmd_             0 (None) 0  \"\" \"\"\n"), std::string::npos);
  // Hidden rows are left out of the size but still listed here, with an "f" after the id. The uid
  // column stays blank for a row without one.
  EXPECT_NE(info.find("   DEV\n   1                 d     Streamer         Row 1\n"
                      "   2  f  u2          dq    Streamer         Row 2\n"),
            std::string::npos)
      << info;
  // No screen rows were added, so neither of their headings may appear anywhere in the text.
  EXPECT_EQ(info.find("START"), std::string::npos);
  EXPECT_EQ(info.find("END"), std::string::npos);
}
