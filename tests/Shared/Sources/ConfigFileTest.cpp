/*
 * Checks how ConfigFile turns lines of key=value text into a settings map, and what is left of
 * that map after a failed or repeated load. Each test writes a file into a temporary folder of its
 * own, loads it through the fixture's one ConfigFile object and compares the whole map, so a
 * surplus entry fails like a missing one. Because that object lasts for the whole test, a second
 * load shows whether anything of the first remains.
 */
#include "ConfigFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(mkdtemp(dir_), nullptr); }
  void TearDown() override {
    // rmdir removes only an empty folder, so the file goes first.
    unlink(path().c_str());
    rmdir(dir_);
  }

  std::string path() const { return std::string(dir_) + "/settings.cfg"; }

  void write(const std::string& contents) {
    std::ofstream file(path(), std::ios::binary | std::ios::trunc);
    file << contents;
  }

  ConfigFile::Settings load(bool expected = true) {
    EXPECT_EQ(config_.load(path()), expected);
    // The map starts with an entry that no file holds: getAll has to replace the caller's content,
    // not add to it.
    ConfigFile::Settings settings{{"stale", "value"}};
    config_.getAll(settings);
    return settings;
  }

  ConfigFile config_;
  // mkdtemp writes over the six X in place, so this must be a writable array.
  char dir_[24] = "/tmp/configXXXXXX";
};

TEST_F(ConfigFileTest, SkipsCommentsAndLinesWithoutSeparator) {
  write("#a=1\n b = 2\nc\n");
  EXPECT_EQ(load(), (ConfigFile::Settings{{"b", " 2"}}));
}

TEST_F(ConfigFileTest, KeysLoseAllWhiteSpaceValuesKeepEverything) {
  // Only the first = separates, so "e==5" gives the value "=5". A # marks a comment only in the
  // first column, and a key that is empty once its white space is gone drops the line.
  write("my key=1\n"
        "e==5\n"
        "crlf=x\r\n"
        "\n"
        " \t=no key\n"
        "=empty key\n"
        "dup=first\n"
        "dup=second\n"
        " #x=not a comment\n"
        "last=a = b");
  EXPECT_EQ(load(), (ConfigFile::Settings{{"mykey", "1"},
                                          {"e", "=5"},
                                          {"crlf", "x\r"},
                                          {"dup", "second"},
                                          {"#x", "not a comment"},
                                          {"last", "a = b"}}));
}

TEST_F(ConfigFileTest, LastLineWithoutLineEndCounts) {
  write("c=3\nd=4");
  EXPECT_EQ(load(), (ConfigFile::Settings{{"c", "3"}, {"d", "4"}}));
}

TEST_F(ConfigFileTest, EmptyFileLoadsNothing) {
  write("");
  EXPECT_EQ(load(), ConfigFile::Settings{});
}

TEST_F(ConfigFileTest, MissingFileFailsAndClearsEarlierSettings) {
  write("PRE_UPDATE_COMPLETE=1\n");
  ASSERT_EQ(load().size(), 1u);
  unlink(path().c_str());
  EXPECT_EQ(load(false), ConfigFile::Settings{});
}

// A name that opens but cannot be read (here a folder) is a failure, not an
// empty file: the caller must not take "nothing saved" for the file's content.
TEST_F(ConfigFileTest, UnreadableFileFailsAndClearsEarlierSettings) {
  write("PRE_UPDATE_COMPLETE=1\n");
  ASSERT_EQ(load().size(), 1u);
  EXPECT_FALSE(config_.load(dir_));
  ConfigFile::Settings settings{{"stale", "value"}};
  config_.getAll(settings);
  EXPECT_EQ(settings, ConfigFile::Settings{});
}

TEST_F(ConfigFileTest, ReloadStartsFromNothing) {
  write("a=1\nb=2\n");
  load();
  // The file is cut to nothing first, so a=1 could only come back from what config_ kept.
  write("b=3\n");
  EXPECT_EQ(load(), (ConfigFile::Settings{{"b", "3"}}));
}

}  // namespace
