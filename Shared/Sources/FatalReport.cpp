/*
 * Prints the parts of a fatal report and ends the process. AssertFailed writes a banner and goes
 * on to AssertAbort, which has AssertReport print the body and closing rule before abort(). The
 * message macros write their own header and text first, then join the same chain at AssertAbort.
 */
#include "FatalReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const char* gProgramName = "Unknown Program";
constexpr int kRuleWidth = 79;  // characters before the newline

void writeClosingRule() {
  std::string rule = "+" + std::string(kRuleWidth - 2, '-') + "+\n";
  fwrite(rule.data(), 1, rule.size(), stderr);
}
}  // namespace

void setProgramName(const char* name) { gProgramName = name; }
const char* programName() { return gProgramName; }

namespace fatal_detail {
void writeBanner(const char* title) {
  std::string line = std::string("+- ") + title + " ";
  // "DieError" gives 12 characters, so 66 dashes bring the line to 78 before the closing "+". The
  // test keeps the unsigned subtraction from wrapping on a long title, which is printed whole
  // without dashes.
  if (line.size() < kRuleWidth - 1) line.append(kRuleWidth - 1 - line.size(), '-');
  line += "+\n";
  std::cerr << line << std::flush;
}

void writeMessageHeader(const char* file, int line) {
  std::cerr << "+- " << file << ":" << line << ": AssertMsg  ---------------------------+\n"
            << std::flush;
}
}  // namespace fatal_detail

void AssertFailed(const char* expression, const char* file, int line) {
  fatal_detail::writeBanner("ASSERTION FAILED");
  AssertAbort(expression, file, line);
}

void AssertReport(const char* expression, const char* file, int line) {
  char lineText[16];
  snprintf(lineText, sizeof lineText, "%d", line);
  // A range check may pass a null expression; the report then starts at the file line.
  if (expression) fprintf(stderr, "%s\n", expression);
  fprintf(stderr, "%s:%s:\n", file, lineText);
  fprintf(stderr, "in program %s\n", gProgramName);
  writeClosingRule();
}

void AssertAbort(const char* expression, const char* file, int line) {
  AssertReport(expression, file, line);
  abort();
}

void DieErrorAbort(const char* message, const char* file, int line) {
  // Saved first, since the stream output below may change errno.
  int error = errno;
  std::cerr << " Error: " << message << ": " << strerror(error) << "  (" << error << ")\n"
            << "In " << file << " on line " << line << std::endl;
  abort();
}

bool ValidPtr(const void* pointer) {
  if (pointer) return true;
  printf("ValidPtr( %p ) failed\n", pointer);
  return false;
}
