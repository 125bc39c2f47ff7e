/*
 * Tests how the config and data folders are found. xdg::base_dir and home_dir take the environment
 * lookup and the password-database home as functions passed in, so the XDG rules run against fixed
 * maps. SystemFolders is checked against the real process instead.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "platform/posix/xdg.h"

namespace {

using Env = std::map<std::string, std::string>;

// Turns a fixed map into a Getenv: a name not in the map reads as unset, which is not the same as
// a name set to empty.
platform::xdg::Getenv lookup(const Env& env) {
  return [env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Folders, XdgBaseFolderRules) {
  auto pw = [] { return std::optional<std::string>("/home/pw"); };
  struct Case {
    Env env;
    std::string expected;
  } cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.config"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/cfg"}}, "/home/u/.config"},  // ignored: not absolute
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}}, "/home/u/.config"},
      {{}, "/home/pw/.config"},                 // no HOME: the password database
      {{{"HOME", ""}}, "/home/pw/.config"},
  };
  for (const auto& c : cases) {
    // An XDG variable counts only when it is set, nonempty and absolute. Otherwise the result is
    // home plus the relative part, with home taken from a nonempty HOME or else from the password
    // database.
    auto r = platform::xdg::base_dir(lookup(c.env), pw, "XDG_CONFIG_HOME", ".config");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->string(), c.expected);
  }
  auto data = platform::xdg::base_dir(lookup({{"HOME", "/home/u"}}), pw, "XDG_DATA_HOME", ".local/share");
  EXPECT_EQ(data->string(), "/home/u/.local/share");
}

TEST(Folders, NoHomeAnywhereIsAnError) {
  auto none = [] { return std::optional<std::string>(); };
  // With neither HOME nor a password entry, both lookups fail instead of returning a relative
  // path.
  EXPECT_FALSE(platform::xdg::home_dir(lookup({}), none));
  EXPECT_FALSE(platform::xdg::base_dir(lookup({}), none, "XDG_DATA_HOME", ".local/share"));
  // An absolute XDG value needs no home folder.
  EXPECT_EQ(platform::xdg::base_dir(lookup({{"XDG_DATA_HOME", "/d"}}), none, "XDG_DATA_HOME", ".local/share")->string(),
            "/d");
}

TEST(Folders, SystemFoldersAddTheIdentifierAndFindTheExecutable) {
  // The per-app folders end in the identifier given to the constructor.
  platform::SystemFolders f("com.example.app");
  EXPECT_EQ(f.app_config_dir()->filename(), "com.example.app");
  EXPECT_EQ(f.app_local_data_dir()->filename(), "com.example.app");
  char exe[4096];
  // readlink adds no terminating zero, so the path is built from the returned length n.
  auto n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  EXPECT_EQ(*f.resource_dir(), std::filesystem::path(std::string(exe, n)).parent_path());
}

}  // namespace
