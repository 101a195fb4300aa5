#include "MXButton.h"

#include "FatalReport.h"
#include "Locale.h"

const MXButton theNullButton(MXButton::kNullId, kNullButtonText);

MXButton::MXButton(int id, const std::string& text) : text_(text), id_(id) {
  ASSERT_MSG(!text.empty(), "empty text string");
}

std::string MXButton::text() const { return tr(text_); }
