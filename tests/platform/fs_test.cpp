#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/fakes/temp_dir.h"

namespace {

using platform::fs::path;

TEST(Fs, CreateFoldersMakesParentsAndAcceptsExisting) {
  fakes::TempDir t;
  auto deep = t.path() / "a" / "b" / "c";
  ASSERT_TRUE(platform::create_folders(deep));
  EXPECT_TRUE(platform::path_exists(deep));
  EXPECT_TRUE(platform::create_folders(deep));  // exists already
}

TEST(Fs, CreateFoldersFailsOverAFileWithTheSystemText) {
  fakes::TempDir t;
  ASSERT_TRUE(platform::write_file(t.path() / "f", "x"));
  auto r = platform::create_folders(t.path() / "f" / "sub");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory");
}

TEST(Fs, WriteReadReplaceRoundTrip) {
  fakes::TempDir t;
  auto a = t.path() / "a.json", b = t.path() / "b.json";
  std::string bytes("one\0two\xff", 8);
  ASSERT_TRUE(platform::write_file(a, "longer old content"));
  ASSERT_TRUE(platform::write_file(a, bytes));  // truncates
  EXPECT_EQ(platform::read_file(a).value(), bytes);

  ASSERT_TRUE(platform::write_file_synced(b, "old"));
  ASSERT_TRUE(platform::write_file_synced(a, "new"));
  ASSERT_TRUE(platform::replace_file(a, b));
  ASSERT_TRUE(platform::sync_folder(t.path()));
  EXPECT_FALSE(platform::path_exists(a));
  EXPECT_EQ(platform::read_file(b).value(), "new");
}

TEST(Fs, ErrorsAreTheSystemText) {
  fakes::TempDir t;
  auto missing = t.path() / "missing";
  EXPECT_EQ(platform::read_file(missing).error(), "No such file or directory");
  EXPECT_EQ(platform::list_folder(missing).error(), "No such file or directory");
  EXPECT_EQ(platform::replace_file(missing, t.path() / "x").error(), "No such file or directory");
  EXPECT_EQ(platform::write_file(missing / "f", "x").error(), "No such file or directory");
  EXPECT_EQ(platform::sync_folder(missing).error(), "No such file or directory");
  EXPECT_FALSE(platform::path_exists(missing));
}

TEST(Fs, ListFolderGivesEntryNamesWithoutDots) {
  fakes::TempDir t;
  ASSERT_TRUE(platform::write_file(t.path() / "de.po", ""));
  ASSERT_TRUE(platform::create_folders(t.path() / "sub"));
  auto names = platform::list_folder(t.path()).value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"de.po", "sub"}));
}

TEST(Fs, ToValidUtf8ReplacesEachBadPart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"Mus\xc3\xaek \xf0\x9f\x8e\xb5", "Mus\xc3\xaek \xf0\x9f\x8e\xb5"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"a\xe2\x82", "a\xef\xbf\xbd"},                              // truncated sequence: one replacement
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                    // overlong form
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},    // surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
      {"\xe2\x82" "x", "\xef\xbf\xbd" "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::to_valid_utf8(c.in), c.out) << c.in;
  EXPECT_EQ(platform::display_text(path("/home/a\xff" "b")), "/home/a\xef\xbf\xbd" "b");
}

}  // namespace
