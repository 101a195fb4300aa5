#include "MXButton.h"

#include "FatalReport.h"
#include "Locale.h"

REPORT_MODULE("Shared/Sources/mx/src/MXButton.cpp");

// The line that the report of a button without a label has always named.
constexpr int kEmptyTextReportLine = 20;

const MXButton theNullButton(MXButton::kNullId, kNullButtonText);

MXButton::MXButton(int id, const std::string& text) : text_(text), id_(id) {
  ASSERT_MSG_AT(kEmptyTextReportLine, !text.empty(), "empty text string");
}

std::string MXButton::text() const { return tr(text_); }
