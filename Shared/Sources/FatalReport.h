// Fatal reports: a broken invariant or a system call that must not fail is
// never handled. The call site prints one of six report forms on standard
// error and the process ends with abort(); nothing is cleaned up.
#pragma once

#include <cerrno>
#include <cstdint>
#include <iostream>

// Stores the pointer (not a copy); reports name "Unknown Program" until set.
void setProgramName(const char* name);
const char* programName();

// Terminal reporters.
[[noreturn]] void AssertFailed(const char* expression, const char* file, int line);
[[noreturn]] void AssertAbort(const char* expression, const char* file, int line);
[[noreturn]] void DieErrorAbort(const char* message, const char* file, int line);
// What AssertAbort prints, without stopping: for conditions a peer causes,
// reported in the same form as a broken invariant.
void AssertReport(const char* expression, const char* file, int line);

// False, after "ValidPtr( %p ) failed" on standard output, for a null pointer.
bool ValidPtr(const void* pointer);

namespace fatal_detail {
// "+- <title> ----...---+\n", 80 bytes with the newline.
void writeBanner(const char* title);
// "+- <file>:<line>: AssertMsg  ---------------------------+\n"
void writeMessageHeader(const char* file, int line);
}  // namespace fatal_detail

// The name a report prints for its source file. By default it is the path the
// build passes for the file; a source file may fix it with one line after its
// includes, so its reports read the same wherever the file sits and however
// the build maps paths:
//   REPORT_MODULE("apps/program/src/Widget.cpp");
// Inline code of the headers included before that line keeps reporting its own
// file: the line only names the file that carries it.
namespace fatal_detail {
struct BuildPath {};
struct NamedModule : BuildPath {};
}  // namespace fatal_detail

inline const char* reportSourceName(fatal_detail::BuildPath, const char* buildPath) {
  return buildPath;
}

// The file-local overload matches NamedModule exactly, so it wins over the
// default wherever it has been declared.
#define REPORT_MODULE(name)                                                                      \
  namespace {                                                                                    \
  [[maybe_unused]] inline const char* reportSourceName(fatal_detail::NamedModule, const char*) { \
    return name;                                                                                 \
  }                                                                                              \
  }                                                                                              \
  static_assert(true, "")

#define REPORT_FILE reportSourceName(fatal_detail::NamedModule{}, __FILE__)

// Plain assertion.
#define ASSERT(expr) ASSERT_SHOWN_AT_(__LINE__, expr, #expr)

// The _AT forms report a given line in place of the call site's: for the few
// checks whose report text others rely on, line number included. Every form
// turns its condition into text itself, before an inner macro could expand
// the names in it.
#define ASSERT_AT(line, expr) ASSERT_SHOWN_AT_(line, expr, #expr)

#define ASSERT_SHOWN_AT_(line, expr, shown)              \
  do {                                                   \
    if (!(expr)) AssertFailed(shown, REPORT_FILE, line); \
  } while (0)

// Assertion with a message; msg is any sequence of stream insertions.
#define ASSERT_MSG(expr, msg) ASSERT_MSG_SHOWN_AT(__LINE__, expr, #expr, msg)
#define ASSERT_MSG_AT(line, expr, msg) ASSERT_MSG_SHOWN_AT(line, expr, #expr, msg)

// The same with the condition as the report shows it, where that text is
// fixed and differs from the code (a null pointer reported as "__null").
#define ASSERT_MSG_SHOWN(expr, shown, msg) ASSERT_MSG_SHOWN_AT(__LINE__, expr, shown, msg)

#define ASSERT_MSG_SHOWN_AT(line, expr, shown, msg)        \
  do {                                                     \
    if (!(expr)) {                                         \
      fatal_detail::writeMessageHeader(REPORT_FILE, line); \
      std::cerr << msg << std::endl;                       \
      AssertAbort(shown, REPORT_FILE, line);               \
    }                                                      \
  } while (0)

// Pointer check.
#define ASSERT_VALID_PTR(ptr) VALID_PTR_SHOWN_AT_(__LINE__, ptr, "ValidPtr( " #ptr " )")
#define ASSERT_VALID_PTR_AT(line, ptr) VALID_PTR_SHOWN_AT_(line, ptr, "ValidPtr( " #ptr " )")

#define VALID_PTR_SHOWN_AT_(line, ptr, shown)                                                    \
  do {                                                                                           \
    if (!ValidPtr(ptr)) {                                                                        \
      fatal_detail::writeMessageHeader(REPORT_FILE, line);                                       \
      std::cerr << "Invalid Pointer:"                                                            \
                << reinterpret_cast<std::uintptr_t>(static_cast<const void*>(ptr)) << std::endl; \
      AssertAbort(shown, REPORT_FILE, line);                                                     \
    }                                                                                            \
  } while (0)

// System error: placed on the failure path of a call that must not fail.
#define DIE_ERROR(msg)                        \
  do {                                        \
    int dieErrno_ = errno;                    \
    fatal_detail::writeBanner("DieError");    \
    std::cerr << msg << std::endl;            \
    errno = dieErrno_;                        \
    DieErrorAbort("", REPORT_FILE, __LINE__); \
  } while (0)

// Return-code check: mustHold is the condition a good result satisfies (as in
// an assertion); its text is what the report prints when it does not hold.
#define CHECK_RETURN_CODE_MSG(mustHold, msg)              \
  do {                                                    \
    if (!(mustHold)) {                                    \
      int checkErrno_ = errno;                            \
      fatal_detail::writeBanner("CheckReturnCodeMsg");    \
      std::cerr << msg << std::endl;                      \
      errno = checkErrno_;                                \
      DIE_ERROR(#mustHold);                               \
    }                                                     \
  } while (0)

// Range check: valueName and maxName are the call site's texts printed before
// the value and the maximum; expression may be null.
#define VALIDATE_RANGE(value, valueName, max, maxName, expression)                                \
  do {                                                                                            \
    if ((value) > (max)) {                                                                        \
      fatal_detail::writeBanner("ValidateRange Failed");                                          \
      std::cerr << "value greater than max: (value) " << valueName << (value) << maxName << (max) \
                << std::endl;                                                                     \
      std::cerr << "in " << REPORT_FILE << ":" << __LINE__ << ":" << std::endl;                   \
      const char* rangeExpr_ = (expression);                                                      \
      if (rangeExpr_) std::cerr << "expression = " << rangeExpr_ << std::endl;                    \
      AssertFailed(rangeExpr_, REPORT_FILE, __LINE__);                                            \
    }                                                                                             \
  } while (0)
