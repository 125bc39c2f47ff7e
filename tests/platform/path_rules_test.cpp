/*
 * Tests the POSIX absolute-path check and the splitting and joining of colon-separated path lists.
 */
#include "platform/path_rules.h"

#include <gtest/gtest.h>

namespace {

using List = std::vector<std::string>;

TEST(PathRules, AbsolutePosix) {
  EXPECT_TRUE(platform::is_absolute_posix("/home/u"));
  EXPECT_FALSE(platform::is_absolute_posix("home/u"));
  EXPECT_FALSE(platform::is_absolute_posix("C:\\Music"));
  EXPECT_FALSE(platform::is_absolute_posix(""));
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
    // Each split must join back to the same text, empty entries included: "" splits to one empty
    // entry, not to none.
    EXPECT_EQ(platform::join_path_list_posix(c.entries).value(), c.value);
  }
  // An entry holding a colon cannot be joined, since splitting would cut it in two.
  EXPECT_FALSE(platform::join_path_list_posix({"/a", "/b:c"}));
}

}  // namespace
