#include "platform/temporary_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/fakes/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The folders go to a test folder of their own, so what is left behind can be seen.
class TemporaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TMPDIR", base.path().c_str(), 1); }
  void TearDown() override { unsetenv("TMPDIR"); }
  fakes::TempDir base;
};

TEST_F(TemporaryFolderTest, PrivateAndRemovedWhenDroppedUnlessKept) {
  fs::path dropped, refused, kept;
  {
    platform::TemporaryFolder a, b, c;
    ASSERT_TRUE(a.create("mr-a-"));
    ASSERT_TRUE(b.create("mr-b-"));
    ASSERT_TRUE(c.create("mr-c-"));
    dropped = a.path();
    refused = b.path();
    kept = c.path();
    EXPECT_EQ(dropped.parent_path(), base.path());
    struct stat st;
    ASSERT_EQ(stat(dropped.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(dropped / "file") << "x";
    EXPECT_EQ(b.keep_if([] { return platform::Status(platform::fail("no start")); }).error(), "no start");
    EXPECT_TRUE(c.keep_if([] { return platform::Status{}; }));
  }
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_FALSE(fs::exists(refused));  // a start that failed keeps nothing
  EXPECT_TRUE(fs::exists(kept));
}

// The way out (exit_process and a restart call this) removes what is still held, and nothing can be started or
// made afterwards; in a child process, since the test process goes on.
TEST_F(TemporaryFolderTest, TheExitRemovesHeldFolders) {
  EXPECT_EXIT(
      {
        auto* held = new platform::TemporaryFolder;  // never dropped: the exit must remove it
        auto* kept = new platform::TemporaryFolder;
        if (!held->create("mr-held-") || !kept->create("mr-kept-")) _exit(2);
        std::ofstream(held->path() / "package") << "x";
        if (!kept->keep_if([] { return platform::Status{}; })) _exit(3);
        platform::remove_temporary_folders();
        platform::TemporaryFolder late;
        bool started = false;
        if (late.create("mr-late-") || held->keep_if([&] {
              started = true;
              return platform::Status{};
            }) ||
            started)
          _exit(4);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  int held = 0, kept = 0, others = 0;
  for (const auto& e : fs::directory_iterator(base.path())) {
    auto name = e.path().filename().string();
    (name.starts_with("mr-kept-") ? kept : name.starts_with("mr-held-") ? held : others)++;
  }
  EXPECT_EQ(held, 0);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(others, 0);
}

}  // namespace
