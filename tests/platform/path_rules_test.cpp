#include "platform/path_rules.h"

#include <gtest/gtest.h>

namespace {

using List = std::vector<std::string>;

TEST(PathRules, AbsoluteWindows) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\Music", true},     {"c:/Music", true},        {"C:\\", true},
      {"\\\\server\\share", true}, {"\\\\.\\pipe\\x", true}, {"\\\\?\\C:\\Music", true},
      {"C:Music", false},      {"C:", false},             {"\\Music", false},
      {"/Music", false},       {"Music", false},          {"", false},
      {"1:\\Music", false},    {"\\\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::is_absolute_windows(c.path), c.absolute) << c.path;
}

TEST(PathRules, AbsolutePosix) {
  EXPECT_TRUE(platform::is_absolute_posix("/home/u"));
  EXPECT_FALSE(platform::is_absolute_posix("home/u"));
  EXPECT_FALSE(platform::is_absolute_posix("C:\\Music"));
  EXPECT_FALSE(platform::is_absolute_posix(""));
}

TEST(PathRules, SplitWindows) {
  struct Case {
    const char* value;
    List entries;
  } cases[] = {
      {"C:\\bin;D:\\tools", {"C:\\bin", "D:\\tools"}},
      {"C:\\a;;C:\\b;", {"C:\\a", "", "C:\\b", ""}},
      {"\"C:\\odd;dir\";C:\\b", {"C:\\odd;dir", "C:\\b"}},
      {"C:\\Pro\"gram Fi\"les", {"C:\\Program Files"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::split_path_list_windows(c.value), c.entries) << c.value;
}

TEST(PathRules, JoinWindows) {
  EXPECT_EQ(platform::join_path_list_windows({"C:\\bin", "", "C:\\odd;dir"}).value(), "C:\\bin;;\"C:\\odd;dir\"");
  EXPECT_FALSE(platform::join_path_list_windows({"C:\\bin", "C:\\bad\"dir"}));
  List round{"C:\\a;b", "", "D:\\c"};
  EXPECT_EQ(platform::split_path_list_windows(platform::join_path_list_windows(round).value()), round);
}

TEST(PathRules, SplitAndJoinPosix) {
  struct Case {
    const char* value;
    List entries;
  } cases[] = {
      {"/opt/bin:/usr/bin", {"/opt/bin", "/usr/bin"}},
      {"/a::/b:", {"/a", "", "/b", ""}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::split_path_list_posix(c.value), c.entries) << c.value;
    EXPECT_EQ(platform::join_path_list_posix(c.entries).value(), c.value);
  }
  EXPECT_FALSE(platform::join_path_list_posix({"/a", "/b:c"}));
}

}  // namespace
