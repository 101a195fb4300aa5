/*
 * Checks a string variable that shows readers a fixed mask while the program's own read and the
 * store get the real text. The first tests use a bare variable; the last one puts it in a tree on
 * a file store, then builds a second store and tree on the same file to imitate a restart.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "NVTreeFfs.h"
#include "QVBranch.h"
#include "QVSecretString.h"
#include "QVTree.h"
#include "TreeTestSupport.h"

namespace {

constexpr unsigned kNoLimit = 0x7FFFFFFF;

// Whatever reaches a reader (text, bus bytes, size, dump) shows the mask;
// the program's own read gets the secret.
TEST(QVSecretString, ReadersSeeTheMaskAndTheProgramTheSecret) {
  struct Case {
    std::string secret;
    std::string shown;
  } cases[] = {{"", ""}, {"pw", "........"}, {"a much longer pass phrase", "........"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secret);
    QVSecretString variable("", "password", 0, 0, kNoLimit);
    // The variable starts empty, so setting the empty secret counts as unchanged.
    EXPECT_EQ(c.secret.empty() ? QV_UNCHANGED : QV_CHANGED, variable.set(c.secret, true));
    std::string text = "?";
    EXPECT_EQ(QV_OK, variable.get(text));
    EXPECT_EQ(c.shown, text);
    EXPECT_EQ(c.shown.size() + 1, variable.size());
    char bytes[32] = {};
    // For the mask, 9 bytes are requested and 8 copied, without the terminating zero. The empty
    // text has only that zero, so a request for 1 byte copies 1.
    unsigned copied = variable.get(bytes, sizeof bytes > variable.size() ? variable.size() : 1, 0);
    EXPECT_EQ(c.shown.empty() ? 1u : c.shown.size(), copied);
    EXPECT_EQ(c.shown, std::string(bytes));
    std::ostringstream printed;
    variable.print(printed);
    // An empty search text is found in any string, so this check makes sense only for a real
    // secret.
    if (!c.secret.empty()) {
      EXPECT_EQ(std::string::npos, printed.str().find(c.secret));
    }
    EXPECT_EQ(QV_OK, variable.getUnmasked(text, 0));
    EXPECT_EQ(c.secret, text);
  }
}

TEST(QVSecretString, LengthLimitsAndReadOnlyApplyToTheSecret) {
  QVSecretString limited("", "password", 0, 0, 4);
  EXPECT_EQ(QV_REJECTED, limited.set(std::string("12345"), true));
  // The limit of 4 is held against the secret; the eight-character mask would not fit it.
  EXPECT_EQ(QV_CHANGED, limited.set(std::string("1234"), true));
  QVSecretString readOnly("", "password", QVLeaf::ReadOnly, 0, kNoLimit);
  EXPECT_EQ(QV_REJECTED, readOnly.set(std::string("x"), true));
}

// The store keeps the secret itself, so it survives a restart; what a
// client reads after the restart is still the mask.
TEST(QVSecretString, TheStoreKeepsTheSecretAcrossARestart) {
  TempFolder folder;
  const std::string file = folder.file("nvtree.txt");
  auto addSchema = [](QVTree& tree) {
    tree.add(QVPath("3"), new QVBranch("three", 1), false);
    tree.add(QVPath("3.1"), new QVSecretString("", "password", 0, 0, kNoLimit), true);
  };
  {
    // The store is declared before the tree, so it is destroyed after it and outlives every use
    // the tree makes of it.
    NVTreeFfs store(file);
    QVTree tree(QVPath(), true);
    tree.init(&store);
    addSchema(tree);
    ASSERT_EQ(QV_CHANGED, tree.set(QVPath("3.1"), std::string("s3cret"), true));
    tree.flush();
    tree.remove(QVPath("3"));
  }
  EXPECT_NE(std::string::npos, readFile(file).find("s3cret"));
  NVTreeFfs store(file);
  QVTree tree(QVPath(), true);
  tree.init(&store);
  addSchema(tree);
  std::string text;
  tree.get(QVPath("3.1"), text);
  EXPECT_EQ(QVSecretString::kMask, text);
  tree.getUnmasked(QVPath("3.1"), text);
  EXPECT_EQ("s3cret", text);
  tree.remove(QVPath("3"));
}

}  // namespace
