/*
 * Tests edit_environment, which applies a set list and a remove list to NAME=value entries. It
 * also checks through run_and_capture that a child started with env_remove really lacks the
 * removed names.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace {

TEST(EnvironmentTest, EditSetsReplacesAndRemovesWholeNames) {
  using Vars = std::vector<std::pair<std::string, std::string>>;
  using Names = std::vector<std::string>;
  // PATHX guards against removal by prefix of PATH, and EMPTY= and A=b=c check that a name ends at
  // the first '='.
  const Names base = {"PATH=/bin", "PATHX=keep", "FORCE_COLOR=1", "EMPTY=", "A=b=c"};
  struct Case {
    const char* what;
    Vars set;
    Names remove;
    Names want;
  } cases[] = {
      {"nothing", {}, {}, base},
      {"replaced and added", {{"PATH", "/x"}, {"NEW", "1"}}, {},
       {"PATHX=keep", "FORCE_COLOR=1", "EMPTY=", "A=b=c", "PATH=/x", "NEW=1"}},
      {"removal matches the whole name only", {}, {"PATH", "FORCE_COLOR", "CLICOLOR_FORCE"},
       {"PATHX=keep", "EMPTY=", "A=b=c"}},
      {"a value holding '=' and an empty value are names too", {}, {"A", "EMPTY"},
       {"PATH=/bin", "PATHX=keep", "FORCE_COLOR=1"}},
      {"removal wins over setting", {{"FORCE_COLOR", "0"}}, {"FORCE_COLOR"},
       {"PATH=/bin", "PATHX=keep", "EMPTY=", "A=b=c"}},
  };
  // A replaced name moves to the end of the result, so both sides are sorted before comparing.
  for (const auto& c : cases) {
    auto got = platform::edit_environment(base, c.set, c.remove);
    std::sort(got.begin(), got.end());
    auto want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.what;
  }
}

// A child sees the names it is told to lose gone, whatever this process has.
TEST(EnvironmentTest, ChildLosesRemovedNames) {
  // Both names are set in this process, so the child would inherit them unless they are removed.
  setenv("MR_ENV_TEST_GONE", "1", 1);
  setenv("MR_ENV_TEST_KEPT", "2", 1);
  // ${VAR-unset} prints "unset" only when the variable is absent, not when it is empty, so the
  // output tells a removal apart from an empty value.
  platform::ProcessBuilder b{"sh", {"-c", "printf '%s|%s' \"${MR_ENV_TEST_GONE-unset}\" \"$MR_ENV_TEST_KEPT\""},
                             {}, {}, {}, {}, {}};
  b.env_remove = {"MR_ENV_TEST_GONE"};
  // The ten seconds bound the wait on the child.
  auto r = platform::run_and_capture(b, std::chrono::seconds(10));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "unset|2");
}

}  // namespace
