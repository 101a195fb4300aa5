// Soft buttons: the label follows the language each time it is drawn.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Locale.h"
#include "MXButton.h"

// The button keeps its English label and looks it up in text(), so one made before set() follows
// the new language, and so does a copy of it.
TEST(MXButtonTest, LabelIsTranslatedWhenDrawn) {
  Locale locale;
  const MXButton cancel(2, "Cancel");
  EXPECT_EQ(cancel.text(), "Cancel");
  EXPECT_EQ(cancel.id(), 2);
  locale.set(Locale::Russian);
  EXPECT_EQ(cancel.text(), "Отменить");
  MXButton copy;
  copy = cancel;
  EXPECT_EQ(copy.text(), "Отменить");
  EXPECT_EQ(copy.id(), 2);
}

TEST(MXButtonTest, NullButtonAndEmptyLabel) {
  Locale locale;
  EXPECT_EQ(theNullButton.id(), 0);
  EXPECT_EQ(theNullButton.text(), "__NULL_BUTTON__");
  const MXButton none;
  EXPECT_EQ(none.id(), 0);
  // An empty label is fatal in the constructor, hence the child process.
  ChildResult empty = runInChild([] { MXButton button(1, ""); });
  EXPECT_NE(empty.signal, 0);
  EXPECT_NE(empty.err.find("empty text string"), std::string::npos) << empty.err;
  // The expected text includes the line number of the check in MXButton.cpp, so moving that check
  // means changing it here.
  EXPECT_NE(empty.err.find("!text.empty()\nShared/Sources/mx/src/MXButton.cpp:20:\n"),
            std::string::npos)
      << empty.err;
}
