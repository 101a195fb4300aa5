// A file that names its module reports under that name in every report form,
// whatever path the build passes; a fixed line replaces the call site's.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "ChildProcess.h"
#include "FatalReport.h"
#include "ReportModuleInlineCheck.h"

REPORT_MODULE("lib/src/Widget.cpp");

namespace {
constexpr int kFixedLine = 129;
const std::string kBuildPath = "tests/Shared/Sources/ReportModuleTest.cpp";

struct FormCase {
  const char* form;
  void (*body)();
  const char* where;  // the text that places the report, with the module name
};

// Each form's own way of naming the place of the report.
#define WIDGET_AT(suffix) "lib/src/Widget.cpp:" suffix
}  // namespace

TEST(ReportModule, EveryFormPrintsTheModuleNameInsteadOfTheBuildPath) {
  const FormCase cases[] = {
      {"assertion", [] { ASSERT(errno < 0); }, WIDGET_AT("")},
      {"assertion with message", [] { ASSERT_MSG(errno < 0, "negative"); }, "+- " WIDGET_AT("")},
      {"pointer check", [] { ASSERT_VALID_PTR(static_cast<const char*>(nullptr)); },
       "+- " WIDGET_AT("")},
      {"system error", [] { DIE_ERROR("failed"); }, "In lib/src/Widget.cpp on line "},
      {"return-code check", [] { CHECK_RETURN_CODE_MSG(errno < 0, "bad"); },
       "In lib/src/Widget.cpp on line "},
      {"range check", [] { VALIDATE_RANGE(errno + 2, "v = ", 1, ", max = ", nullptr); },
       "in " WIDGET_AT("")},
  };
  for (const FormCase& c : cases) {
    ChildResult r = runInChild(c.body);
    EXPECT_EQ(r.signal, SIGABRT) << c.form;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.form << "\n" << r.err;
    EXPECT_EQ(r.err.find(kBuildPath), std::string::npos) << c.form << "\n" << r.err;
  }
}

TEST(ReportModule, FixedLineFormsReportTheirLine) {
  const FormCase cases[] = {
      {"assertion", [] { ASSERT_AT(kFixedLine, errno < 0); },
       "errno < 0\nlib/src/Widget.cpp:129:\n"},
      {"assertion with message", [] { ASSERT_MSG_AT(kFixedLine, errno < 0, "negative"); },
       "+- lib/src/Widget.cpp:129: AssertMsg  ---------------------------+\nnegative\nerrno < 0\n"
       "lib/src/Widget.cpp:129:\n"},
      {"shown condition",
       [] { ASSERT_MSG_SHOWN_AT(kFixedLine, errno < 0, "(errno<0)", "negative"); },
       "negative\n(errno<0)\nlib/src/Widget.cpp:129:\n"},
      {"pointer check", [] { ASSERT_VALID_PTR_AT(kFixedLine, static_cast<const char*>(nullptr)); },
       "lib/src/Widget.cpp:129:\n"},
  };
  for (const FormCase& c : cases) {
    ChildResult r = runInChild(c.body);
    EXPECT_EQ(r.signal, SIGABRT) << c.form;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.form << "\n" << r.err;
  }
}

TEST(ReportModule, HeadersIncludedBeforeTheNameKeepTheirOwnPath) {
  ChildResult r = runInChild([] { checkPositiveInHeader(0); });
  EXPECT_EQ(r.signal, SIGABRT);
  // The header's path as the build passes it, which may carry a prefix.
  EXPECT_NE(r.err.find("tests/Shared/Sources/ReportModuleInlineCheck.h:7:\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Widget"), std::string::npos) << r.err;
}

// A name the build defines as a macro reads in the report as written.
#define WIDGET_LIMIT (-1)
#define NO_WIDGET static_cast<const char*>(nullptr)

TEST(ReportModule, ConditionTextKeepsMacroNamesInEveryForm) {
  const FormCase cases[] = {
      {"assertion", [] { ASSERT(errno < WIDGET_LIMIT); }, "\nerrno < WIDGET_LIMIT\n"},
      {"fixed-line assertion", [] { ASSERT_AT(kFixedLine, errno < WIDGET_LIMIT); },
       "\nerrno < WIDGET_LIMIT\n"},
      {"assertion with message", [] { ASSERT_MSG(errno < WIDGET_LIMIT, "m"); },
       "\nerrno < WIDGET_LIMIT\n"},
      {"fixed-line message", [] { ASSERT_MSG_AT(kFixedLine, errno < WIDGET_LIMIT, "m"); },
       "\nerrno < WIDGET_LIMIT\n"},
      {"pointer check", [] { ASSERT_VALID_PTR(NO_WIDGET); }, "\nValidPtr( NO_WIDGET )\n"},
      {"fixed-line pointer check", [] { ASSERT_VALID_PTR_AT(kFixedLine, NO_WIDGET); },
       "\nValidPtr( NO_WIDGET )\n"},
  };
  for (const FormCase& c : cases) {
    ChildResult r = runInChild(c.body);
    EXPECT_EQ(r.signal, SIGABRT) << c.form;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.form << "\n" << r.err;
  }
}
