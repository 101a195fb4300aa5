/*
 * Feeds small XML documents to a view and checks which text, icon and value tags it then holds, in
 * what order, and how they print. A view element adds tags and keeps the first of two with the
 * same id, while an update element replaces or removes single tags. The later tests cover the
 * number parser and the data object that owns several views and prints those that have tags. Where
 * a message is expected, a capture is set up before the XML is applied.
 */
#include "BcView.h"

#include <gtest/gtest.h>

#include "BcData.h"
#include "BcViewTestSupport.h"
#include "DebugStreamCapture.h"

using Ids = std::vector<std::string>;

// Ids made of "line" and digits sort by number and others as plain strings, so line2 comes before
// line10 but uID10 before uID2. The number with twenty digits is too large for 64 bits, so the
// order must not depend on converting it to an integer.
TEST(BcViewTest, TextKeysKeepListLinesInNumberOrder) {
  struct Case {
    const char* what;
    Ids inserted;
    Ids expected;
  } cases[] = {
      {"line numbers", {"line9", "line10", "line2"}, {"line2", "line9", "line10"}},
      {"the browse example", {"line0", "line1", "line10", "line2"}, {"line0", "line1", "line2", "line10"}},
      {"ids are plain strings", {"uID2", "uID10", "title", "line0", "cbid"},
       {"cbid", "line0", "title", "uID10", "uID2"}},
      {"a number of any length", {"line99999999999999999999", "line10", "line3"},
       {"line3", "line10", "line99999999999999999999"}},
      {"lines without numbers after the numbered", {"lineX", "line", "line7", "lineA"},
       {"line7", "line", "lineA", "lineX"}},
  };
  // Each case needs a new view, since ids left from an earlier case would be refused as
  // duplicates.
  for (const Case& c : cases) {
    BcView view;
    std::string xml = "<view id=\"browse\">";
    for (const std::string& id : c.inserted) xml += "<text id=\"" + id + "\">x</text>";
    applyChildren(view, xml + "</view>");
    EXPECT_EQ(textIds(view), c.expected) << c.what;
  }
}

// Keys compare by number, so line01 is the same key as line1 and the second text is refused.
// Lookups follow the same rule, which is why line001 finds the first one.
TEST(BcViewTest, LeadingZerosNameTheSameLine) {
  StreamCapture log(cstrmbc);
  BcView view;
  applyChildren(view, "<view id=\"browse\"><text id=\"line1\">a</text><text id=\"line01\">b</text></view>");
  EXPECT_EQ(textIds(view), Ids{"line1"});
  EXPECT_EQ(view.findText("line001").value, "a");
  EXPECT_EQ(log.finish(), "Error! in BcView::setTextTag, could not add \"line01\" attribute to text map\n\n");
}

// A bare "line" or "uID" counts, and so does one followed by digits alone. One other character, as
// in "line1a", or a different case, as in "uid7", rules the id out.
TEST(BcViewTest, LineAndUidItems) {
  struct Case {
    const char* id;
    bool line;
    bool uid;
  } cases[] = {{"line", true, false},  {"line0", true, false},  {"line12", true, false},
               {"lineA", false, false}, {"line1a", false, false}, {"Line1", false, false},
               {"uID", false, true},   {"uID7", false, true},    {"uIDx", false, false},
               {"uid7", false, false}, {"", false, false}};
  for (const Case& c : cases) {
    BcTextTag tag;
    tag.id = c.id;
    EXPECT_EQ(tag.isLineItem(), c.line) << c.id;
    EXPECT_EQ(tag.isUidItem(), c.uid) << c.id;
  }
}

// Empty elements are treated by kind: an empty text is kept, so a blank list line still holds its
// place, but an empty icon or value adds no tag.
TEST(BcViewTest, ViewElementsAddTags) {
  BcView view;
  applyChildren(view,
                "<view id=\"browse\"><text cpos=\"3\">abc</text><icon id=\"play\"></icon>"
                "<text id=\"line0\"/><value id=\"busy\"/><icon id=\"aart\" url=\"http://a/b.jpg\" "
                "text=\"t\" flag=\"f\" other=\"x\">on</icon>"
                "<text id=\"line1\" flag=\"s\" cflg=\"c\" icnurl=\"u\" cpos=\"7\">two</text></view>");
  // A text without an id but with a numeric cpos is stored under the id "cpos".
  BcTextTag cpos = view.findText("cpos");
  EXPECT_EQ(cpos.value, "abc");
  EXPECT_EQ(cpos.cpos, 3u);
  EXPECT_EQ(textIds(view), (Ids{"cpos", "line0", "line1"}));
  EXPECT_EQ(view.findText("line0").value, "");
  BcTextTag line1 = view.findText("line1");
  // Joining the fields checks three attributes at once; "scu" fails if two of them are swapped.
  EXPECT_EQ(line1.flag + line1.cflg + line1.icnurl, "scu");
  EXPECT_EQ(line1.cpos, 7u);

  std::vector<BcIconTag> icons;
  view.iconTagList(icons);
  // Only "aart" remains, as the "play" icon was empty. The ASSERT protects the index below.
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].id, "aart");
  EXPECT_EQ(icons[0].value + icons[0].url + icons[0].text + icons[0].flag, "onhttp://a/b.jpgtf");
  BcValueTag busy;
  EXPECT_FALSE(view.findValue("busy", busy));

  BcView noId;
  applyChildren(noId, "<view id=\"browse\"><text>abc</text><text cpos=\"x\">def</text></view>");
  // Neither text has an id, and cpos="x" is no number, so no "cpos" entry appears. Both fall under
  // the empty id, where the first one stays.
  EXPECT_EQ(textIds(noId), Ids{""});
  EXPECT_EQ(noId.findText("").value, "abc");
}

// The three kinds of tag follow the same rule and log one line for each refused duplicate, in
// document order.
TEST(BcViewTest, DuplicateIdsKeepTheFirstTag) {
  StreamCapture log(cstrmbc);
  BcView view;
  applyChildren(view,
                "<view id=\"browse\"><text id=\"title\">One</text><text id=\"title\">Two</text>"
                "<icon id=\"play\">play</icon><icon id=\"play\">pause</icon>"
                "<value id=\"listpos\">1</value><value id=\"listpos\">2</value></view>");
  EXPECT_EQ(view.findText("title").value, "One");
  EXPECT_EQ(view.iconValue("play"), "play");
  BcValueTag listpos;
  EXPECT_TRUE(view.findValue("listpos", listpos));
  EXPECT_EQ(listpos.value, "1");
  EXPECT_EQ(log.finish(),
            "Error! in BcView::setTextTag, could not add \"title\" attribute to text map\n"
            "Error! in BcView::setIconTag, could not add \"play\" attribute to icon map\n"
            "Error! in BcView::setValueTag, could not add \"listpos\" attribute to value map\n\n");
}

TEST(BcViewTest, UpdatesReplaceAddAndRemoveSingleTags) {
  BcView view;
  applyChildren(view,
                "<view id=\"status\"><icon id=\"repeat\" text=\"all\" url=\"u\">repeat</icon>"
                "<value id=\"busy\">1</value><value id=\"listpos\" max=\"20\">3</value>"
                "<text id=\"title\">T</text></view>");
  // In an update an empty element removes its tag, as for "busy" and "title". Removing "gone",
  // which was never there, does no harm, and a text without an id adds nothing.
  applyChildren(view,
                "<update id=\"status\"><icon id=\"repeat\">repeat</icon><value id=\"busy\"/>"
                "<value id=\"listpos\">4</value><text>no id</text><text id=\"title\"/>"
                "<icon id=\"shuffle\">shuffle</icon><icon id=\"gone\"/></update>");
  BcIconTag repeat = view.findIcon("repeat");
  EXPECT_EQ(repeat.value, "repeat");
  // The new element has no text attribute, so the old "all" must not survive: an update replaces
  // the whole tag and does not merge attributes.
  EXPECT_EQ(repeat.text, "");
  EXPECT_EQ(repeat.url, "");
  BcValueTag tag;
  EXPECT_FALSE(view.findValue("busy", tag));
  ASSERT_TRUE(view.findValue("listpos", tag));
  EXPECT_EQ(tag.value, "4");
  EXPECT_EQ(tag.max, "");  // a tag is always the last element that named it
  EXPECT_EQ(view.iconValue("shuffle"), "shuffle");
  EXPECT_TRUE(textIds(view).empty());
}

TEST(BcViewTest, LookupsOfMissingTagsGiveEmptyTags) {
  BcView view;
  applyChildren(view, "<view id=\"play\"><value id=\"timep\" min=\"0\">5</value></view>");
  EXPECT_EQ(view.findText("track").toString(), BcTextTag().toString());
  EXPECT_EQ(view.findIcon("aart").toString(), BcIconTag().toString());
  BcValueTag out;
  // The output starts with old content to prove that a failed lookup clears it and does not just
  // return false.
  out.value = "stale";
  EXPECT_FALSE(view.findValue("nothing", out));
  EXPECT_EQ(out.toString(), BcValueTag().toString());

  BcView copy;
  copy = view;
  // Clearing the source after the assignment shows that the copy has its own tags.
  view.clear();
  EXPECT_EQ(view.dump(), "");
  EXPECT_TRUE(copy.findValue("timep", out));
  EXPECT_EQ(out.min, "0");
}

TEST(BcViewTest, TextForms) {
  BcView view;
  applyChildren(view,
                "<view id=\"play\"><text id=\"track\" flag=\"s\" cpos=\"4\" icnurl=\"i.png\">Song</text>"
                "<text id=\"album\">A very long album name here</text>"
                "<icon id=\"aart\" text=\"art\" url=\"http://x/a.jpg\">on</icon>"
                "<value id=\"timep\" min=\"0\" max=\"300\">125</value></view>");
  // Texts are listed in key order, so album comes before track although it was added later. Column
  // widths are minimums: the long album name is printed in full and pushes the rest of its line to
  // the right.
  EXPECT_EQ(view.dump(),
            "   txt  0: id=album      value=A very long album name here flag=      cflg=      cpos=0  icnurl=\n"
            "   txt  1: id=track      value=Song                 flag=s     cflg=      cpos=4  icnurl=i.png\n"
            "   icn  0: id=aart       value=on                   flag=      text=art              url=http://x/a.jpg\n"
            "   val  0:  id    =timep      value =125                  min   =0   max   =300\n");
}

// The parser skips leading blanks, takes a sign and reads digits until something else comes, so "
// 7x" is 7. Without digits, or out of range for the type, it returns the fallback, here 99.
// 2147483648 is one too many for int32_t but fits uint32_t, and "-4" as unsigned gives 99 and does
// not wrap around.
TEST(BcViewTest, DecimalNumbers) {
  struct Case {
    const char* text;
    int32_t asSigned;
    uint32_t asUnsigned;
  } cases[] = {{"125", 125, 125},       {"  7x", 7, 7},          {"+3", 3, 3},
               {"-4", -4, 99},          {"", 99, 99},            {"abc", 99, 99},
               {"- 4", 99, 99},         {"4294967295", 99, 4294967295u},
               {"2147483648", 99, 2147483648u}, {"99999999999999999999", 99, 99}};
  for (const Case& c : cases) {
    EXPECT_EQ(bcDecimalOr<int32_t>(c.text, 99), c.asSigned) << c.text;
    EXPECT_EQ(bcDecimalOr<uint32_t>(c.text, 99), c.asUnsigned) << c.text;
  }
}

TEST(BcDataTest, FreshDump) {
  BcData data;
  EXPECT_EQ(data.dump(), "BcData Views:\n<< All Views are empty >>\nDevice Name: \nUSB Present: No\n");
}

TEST(BcDataTest, DumpNamesTheViewsWithTags) {
  BcData data;
  applyChildren(*data.view(BC_VIEW_STATUS), "<view id=\"status\"><icon id=\"play\">play</icon></view>");
  applyChildren(*data.view(BC_VIEW_MSG), "<view id=\"msg\"><text id=\"line0\">Hi</text></view>");
  data.setDeviceName("Kitchen");
  data.setUsbPresent(true);
  // Msg is printed before Status although Status was filled first, so the order belongs to the
  // views and not to the time of filling. Views without tags are left out.
  EXPECT_EQ(data.dump(),
            "BcData Views:\n"
            "Msg\n"
            "   txt  0: id=line0      value=Hi                   flag=      cflg=      cpos=0  icnurl=\n"
            "Status\n"
            "   icn  0: id=play       value=play                 flag=      text=                 url=\n"
            "Device Name: Kitchen\n"
            "USB Present: Yes\n");
  // An id without a view gives a null pointer, so callers with an unchecked id must test the
  // result before using it.
  EXPECT_EQ(data.view(BC_VIEW_UNKNOWN), nullptr);
  EXPECT_EQ(data.view(0), nullptr);
}

TEST(BcDataTest, LineNumbers) {
  StreamCapture log(cstrmbc);
  BcTextTag tag;
  tag.id = "line42";
  EXPECT_EQ(BcData::lineNumber(tag), 42u);
  tag.id = "title";
  // An id that is no line gives 0 and a log message. The call for line42 logs nothing, so the
  // captured text holds this one message.
  EXPECT_EQ(BcData::lineNumber(tag), 0u);
  EXPECT_EQ(log.finish(), "Unable to get line number\n\n");
}
