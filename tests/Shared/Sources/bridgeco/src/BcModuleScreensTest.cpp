// The screens the module shows as plain browse views, told apart by texts:
// each view below satisfies exactly the listed test, or none.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BcModule.h"
#include "BcViewTestSupport.h"

namespace {

using Predicate = bool (BcModule::*)() const;

// Tests are held as member pointers so one loop can run them on one module. The names of matching
// tests come out in this table's order, so an expected list with two names would have to follow
// it. A screen test left out here is not checked against the other screens.
const std::vector<std::pair<std::string, Predicate>> kScreenTests = {
    {"isTuneInAccountAssociation", &BcModule::isTuneInAccountAssociation},
    {"isTuneInNoResults", &BcModule::isTuneInNoResults},
    {"isPartyLeaveDialog", &BcModule::isPartyLeaveDialog},
    {"isPartyStopSharingDialog", &BcModule::isPartyStopSharingDialog},
    {"isPartyShareUnsupportedDialog", &BcModule::isPartyShareUnsupportedDialog},
    {"isPartyShareFullDialog", &BcModule::isPartyShareFullDialog},
    {"isPartyShareDialog", &BcModule::isPartyShareDialog},
    {"isPandoraStationListError", &BcModule::isPandoraStationListError},
};

// A browse view; cbid < 0 leaves the tag out. Lines are (id, text, flag).
std::string browseView(int cbid, const std::string& title,
                       const std::vector<std::vector<std::string>>& lines) {
  std::string xml = "<view id=\"browse\">";
  // Zero is still written as a tag; only a negative number omits it.
  if (cbid >= 0) xml += "<text id=\"cbid\">" + std::to_string(cbid) + "</text>";
  if (!title.empty()) xml += "<text id=\"title\">" + title + "</text>";
  for (const auto& line : lines) {
    // Id, text and flag go into the XML unescaped, so a case must pass text that is valid there.
    // Each line needs at least an id and a text, since both are read without a size check; the
    // flag attribute appears only with a third entry.
    xml += "<text id=\"" + line[0] + "\"" + (line.size() > 2 ? " flag=\"" + line[2] + "\"" : "") + ">" + line[1] +
           "</text>";
  }
  return xml + "</view>";
}

// The names of the tests that hold for the view.
std::vector<std::string> matchingTests(const std::string& view) {
  // A new module for each view keeps texts cached by one case from satisfying a test in the next.
  BcModule module;
  EXPECT_TRUE(module.processXml(drcMessage(view))) << view;
  std::vector<std::string> names;
  for (const auto& [name, test] : kScreenTests) {
    if ((module.*test)()) names.push_back(name);
  }
  return names;
}

}  // namespace

// The cases vary service number, title and line texts in turn. The party full lines give the full
// dialog under cbid 29 with "Share Party?", the leave dialog under "Leave Party", and nothing
// under cbid 26 or without a cbid.
TEST(BcModuleScreensTest, EachScreenSatisfiesExactlyItsTest) {
  using Lines = std::vector<std::vector<std::string>>;
  const Lines partyFull{{"line0", "Party full - master limit reached. Try again later."}, {"line1", "OK"}};
  struct Case {
    const char* what;
    std::string view;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"party full", browseView(29, "Share Party?", partyFull), {"isPartyShareFullDialog"}},
      {"party full lines under Leave Party", browseView(29, "Leave Party", partyFull), {"isPartyLeaveDialog"}},
      {"party full lines in another service", browseView(26, "Share Party?", partyFull), {}},
      {"cannot share", browseView(29, "Share Party?", {{"line0", "This content can't be shared here"}}),
       {"isPartyShareUnsupportedDialog"}},
      {"share question", browseView(29, "Share Party?", {{"line0", "Share what you play?"}}), {"isPartyShareDialog"}},
      {"share question without lines", browseView(29, "Share Party?", {}), {"isPartyShareDialog"}},
      // Only line0 counts, whatever the other lines say.
      {"refusal on a later line", browseView(29, "Share Party?", {{"line1", "Party full - master limit reached"}}),
       {"isPartyShareDialog"}},
      {"stop sharing", browseView(29, "Stop Party sharing?", {}), {"isPartyStopSharingDialog"}},
      {"title case matters", browseView(29, "share party?", partyFull), {}},
      {"account association", browseView(24, "Account Association", {}), {"isTuneInAccountAssociation"}},
      {"no results", browseView(24, "Search", {{"line0", "No results for \"abc\""}}), {"isTuneInNoResults"}},
      {"no results not at the start", browseView(24, "Search", {{"line0", "Sorry: No results for \"abc\""}}), {}},
      {"station list error",
       browseView(26, "Stations", {{"line0", "Stations"}, {"line1", "retrieving stations error!", "sd"}}),
       {"isPandoraStationListError"}},
      {"station list error without the d flag",
       browseView(26, "Stations", {{"line0", "Stations"}, {"line1", "retrieving stations error!", "s"}}), {}},
      {"a single Pandora line", browseView(26, "Stations", {{"line0", "retrieving stations error!", "d"}}), {}},
      {"no cbid", browseView(-1, "Share Party?", partyFull), {}},
  };
  for (const Case& c : cases) {
    // Comparing whole lists catches a second matching test as well as a missing one; an empty list
    // demands that no test in the table holds.
    EXPECT_EQ(matchingTests(c.view), c.expected) << c.what;
  }
}
