/*
 * Drives the status record with events and checks both the record and the JSON lines printed for
 * them. An event first changes the record; a line follows if output is on and the event is not
 * filtered as a repeated percentage. The record is global and outlives STATUS_Init, which keeps
 * the attempt count, the section count and the filter state, so the tests depend on STATUS_Reset
 * for a clean start.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "StatusLines.h"
#include "UpdateStatus.h"

namespace {

// The table's own texts matter only where a line shows them.
const char* const kErrorTexts[STATUS_ERROR_TEXT_COUNT] = {"No error", "Unknown error",
                                                          "e2",       "e3",
                                                          "e4",       "e5",
                                                          "e6",       "CRC verification failed",
                                                          "e8",       "e9",
                                                          "e10",      "e11",
                                                          "e12",      "e13",
                                                          "e14",      "e15",
                                                          "e16",      "e17",
                                                          "e18",      "e19",
                                                          "e20",      "e21",
                                                          "e22",      "e23",
                                                          "e24"};

// Resets on both sides of a test, since output that is switched on stays on through a later
// STATUS_Init and would reach the next test.
class UpdateStatusTest : public testing::Test {
 protected:
  void SetUp() override { STATUS_Reset(); }
  void TearDown() override { STATUS_Reset(); }

  static void init(bool jsonOut) { STATUS_Init(jsonOut, 1, 2, 3, 55, kErrorTexts); }
};

// Compares whole lines, spaces included, because the form itself is under test. Events count
// sections from 0 while the lines number them from 1, so the start event with value 1 concerns id
// 2. Four events give four lines, the first showing the count alone and the last both sections at
// 100.
TEST_F(UpdateStatusTest, LineHasTheExactFormOfTheReport) {
  init(true);
  StatusCapture out;
  STATUS_Event(STATUS_SECTION_COUNT, 2);
  STATUS_Event(STATUS_CRC_DONE, 0);
  STATUS_Event(STATUS_CRC_START, 1);
  STATUS_Event(STATUS_CRC_DONE, 1);
  std::vector<std::string> lines = out.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(
      lines[0],
      R"({"status": {"devId": "1:2:3","prodId": 55,"attempts": 1,"error": 0,"errorStr": "No error",)"
      R"("sections": [{"id": 1,"crc": 0,"erase": 0,"program": 0 },{"id": 2,"crc": 0,"erase": 0,"program": 0 }]}})");
  EXPECT_EQ(
      lines[3],
      R"({"status": {"devId": "1:2:3","prodId": 55,"attempts": 1,"error": 0,"errorStr": "No error",)"
      R"("sections": [{"id": 1,"crc": 100,"erase": 0,"program": 0 },{"id": 2,"crc": 100,"erase": 0,"program": 0 }]}})");
  // Every line is JSON with the members in the report's order.
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(lines[3]);
  std::vector<std::string> members;
  for (const auto& member : parsed["status"].items()) members.push_back(member.key());
  EXPECT_EQ(members, (std::vector<std::string>{"devId", "prodId", "attempts", "error", "errorStr",
                                               "sections"}));
}

// A count of 4 is out of range and leaves the list at three entries, whereas 0 is a valid count
// and empties it.
TEST_F(UpdateStatusTest, LinesListThreeSectionsUntilTheCountIsKnown) {
  init(true);
  StatusCapture out;
  STATUS_Event(STATUS_REFRESH, 0);
  STATUS_Event(STATUS_SECTION_COUNT, 4);  // more than the record tracks: count kept
  STATUS_Event(STATUS_SECTION_COUNT, 0);
  std::vector<std::string> lines = out.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["status"]["sections"].size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["status"]["sections"].size(), 3u);
  const std::string emptyList = R"(,"sections": []}})";
  EXPECT_EQ(lines[2].substr(lines[2].size() - emptyList.size()), emptyList);
}

// The table has 25 texts, at indexes 0 to 24, so 25 is the first code without one. The code itself
// is still printed, negative ones included.
TEST_F(UpdateStatusTest, ErrorLineCarriesCodeAndText) {
  init(true);
  StatusCapture out;
  STATUS_Event(STATUS_ERROR, 7);
  STATUS_Event(STATUS_ERROR, 25);  // beyond the table: no text, nothing read past it
  STATUS_Event(STATUS_ERROR, -1);
  std::vector<std::string> lines = out.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(R"("error": 7,"errorStr": "CRC verification failed",)"),
            std::string::npos);
  EXPECT_NE(lines[1].find(R"("error": 25,"errorStr": "",)"), std::string::npos);
  EXPECT_NE(lines[2].find(R"("error": -1,"errorStr": "",)"), std::string::npos);
}

TEST_F(UpdateStatusTest, EventsMoveSelectorsAndPercentages) {
  init(false);
  STATUS_Event(STATUS_CRC_START, 1);
  STATUS_Event(STATUS_CRC_PERCENT, 40);
  STATUS_Event(STATUS_CRC_START, 5);  // no such section: the selector stays
  EXPECT_EQ(STATUS_Get().crcSel, 1);
  // The refused start still acts on the section already selected: it puts crc[1] back from 40 to
  // 1.
  EXPECT_EQ(STATUS_Get().crc[1], 1);

  STATUS_Event(STATUS_ERASE_START, 2);
  STATUS_Event(STATUS_ERASE_PERCENT, 60);
  STATUS_Event(STATUS_PROGRAM_START, 2);
  STATUS_Event(STATUS_PROGRAM_DONE, 2);
  STATUS_Event(STATUS_PROGRAM_START, -1);
  EXPECT_EQ(STATUS_Get().erase[2], 60);
  EXPECT_EQ(STATUS_Get().programSel, 2);
  // Programming had reached 100; the start with -1 kept selector 2 and set its percentage back to
  // 1.
  EXPECT_EQ(STATUS_Get().program[2], 1);
  STATUS_Event(STATUS_ERASE_DONE, 0);  // the value does not select
  EXPECT_EQ(STATUS_Get().erase[2], 100);
  EXPECT_EQ(STATUS_Get().erase[0], 0);
}

// Absence is marked in erase and program but not in crc, which stays 0. A count of 1 marks indexes
// 1 and 2. A count of 0 is stored yet marks nothing, and 4 or -1 leave the record at three present
// sections, hence absentFrom 3 for all of these.
TEST_F(UpdateStatusTest, SectionCountMarksMissingSectionsAbsent) {
  struct Case {
    int count;
    int sections;
    int absentFrom;
  } cases[] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 3}, {4, 3, 3}, {-1, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    STATUS_Reset();
    init(false);
    STATUS_Event(STATUS_SECTION_COUNT, c.count);
    const UpdateStatus& status = STATUS_Get();
    EXPECT_EQ(status.sections, c.sections);
    for (int i = 0; i < STATUS_MAX_SECTIONS; ++i) {
      int expected = i >= c.absentFrom ? STATUS_SECTION_ABSENT : 0;
      EXPECT_EQ(status.erase[i], expected);
      EXPECT_EQ(status.program[i], expected);
      EXPECT_EQ(status.crc[i], 0);
    }
  }
}

// One remembered percentage serves all three kinds of report. Of the nine events, the first 0, the
// second and third 50 and the empty event print nothing, which leaves 50, 51, the two done events
// and the unknown one: five lines.
TEST_F(UpdateStatusTest, RepeatedPercentagesPrintOnce) {
  init(true);
  StatusCapture out;
  STATUS_Event(STATUS_CRC_PERCENT, 0);  // equals the starting percentage
  STATUS_Event(STATUS_CRC_PERCENT, 50);
  STATUS_Event(STATUS_ERASE_PERCENT, 50);  // same value, other kind: still a repeat
  STATUS_Event(STATUS_PROGRAM_PERCENT, 50);
  STATUS_Event(STATUS_PROGRAM_PERCENT, 51);
  STATUS_Event(STATUS_CRC_DONE, 0);  // only percentages are filtered
  STATUS_Event(STATUS_CRC_DONE, 0);
  STATUS_Event(STATUS_NO_EVENT, 0);  // never printed
  STATUS_Event(99, 0);               // unknown: no change, but a line
  std::vector<std::string> lines = out.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(column(lines[0], "crc")[0], 50);
  EXPECT_EQ(column(lines[1], "program")[0], 51);
  // The filtered reports still changed the record.
  EXPECT_EQ(STATUS_Get().erase[0], 50);
}

// The remembered percentage is updated even while output is off, so switching it on later does not
// print a value that was already reported.
TEST_F(UpdateStatusTest, FilterFollowsReportsAlsoWithoutOutput) {
  init(false);
  StatusCapture out;
  STATUS_Event(STATUS_ERASE_PERCENT, 30);
  EXPECT_EQ(STATUS_Get().lastPercent, 30);
  EXPECT_FALSE(STATUS_IsDuplicate(STATUS_SECTION_COUNT, 30));
  EXPECT_TRUE(STATUS_IsDuplicate(STATUS_PROGRAM_PERCENT, 30));
  EXPECT_EQ(out.text(), "");
  // jsonOut is only ever switched on; the filter state survives a new start.
  init(true);
  // Neither the false flag nor the new start undoes earlier state: output stays on and 30 still
  // counts as a repeat.
  STATUS_Init(false, 0, 0, 0, 0, kErrorTexts);
  EXPECT_TRUE(STATUS_Get().jsonOut);
  EXPECT_TRUE(STATUS_IsDuplicate(STATUS_CRC_PERCENT, 30));
}

TEST_F(UpdateStatusTest, NewAttemptRestartsEraseAndProgramOnly) {
  init(true);
  StatusCapture out;
  STATUS_Event(STATUS_SECTION_COUNT, 2);
  STATUS_Event(STATUS_CRC_START, 1);
  STATUS_Event(STATUS_CRC_DONE, 1);
  STATUS_Event(STATUS_ERASE_START, 1);
  STATUS_Event(STATUS_PROGRAM_START, 1);
  STATUS_Event(STATUS_PROGRAM_PERCENT, 70);
  STATUS_Event(STATUS_ERROR, 5);
  // Clears the error and the erase and program progress with their selectors, and raises the
  // attempts from 1 to 2. The CRC result of section 1 and its selector stay, and section 2 remains
  // absent instead of going back to 0.
  STATUS_NewAttempt();
  STATUS_Event(STATUS_REFRESH, 0);
  std::string last = out.lines().back();
  EXPECT_EQ(
      last,
      R"({"status": {"devId": "1:2:3","prodId": 55,"attempts": 2,"error": 0,"errorStr": "No error",)"
      R"("sections": [{"id": 1,"crc": 0,"erase": 0,"program": 0 },{"id": 2,"crc": 100,"erase": 0,"program": 0 }]}})");
  const UpdateStatus& status = STATUS_Get();
  EXPECT_EQ(status.erase[2], STATUS_SECTION_ABSENT);
  EXPECT_EQ(status.program[2], STATUS_SECTION_ABSENT);
  EXPECT_EQ(status.crcSel, 1);
  EXPECT_EQ(status.eraseSel, 0);
  EXPECT_EQ(status.programSel, 0);
  // A fresh start keeps the attempt count and the section count.
  init(true);
  EXPECT_EQ(STATUS_Get().attempts, 2);
  EXPECT_EQ(STATUS_Get().sections, 2);
}

}  // namespace
