#include "config/access_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/url_pattern.h"

namespace {

using platform::PageOrigin;

const std::vector<std::string> app_commands = {"change_songs_folder", "folder_prompt",    "gpu_status",
                                               "language_changed",    "pick_folder",      "set_gpu",
                                               "startup_progress",    "translations",     "use_songs_folder"};
const std::set<std::string> engine_commands = {"change_songs_folder", "gpu_status", "language_changed", "set_gpu"};
const std::vector<std::string> core_commands = {"plugin:event|listen", "plugin:event|unlisten"};

PageOrigin local_page() { return {true, std::nullopt}; }
// A remote page as the bridge describes it: its URL parsed, none when it cannot be.
PageOrigin remote(const std::string& url) {
  auto parsed = platform::parse_url(url);
  return {false, parsed ? std::optional(*parsed) : std::nullopt};
}
bool matches(const config::UrlPattern& pattern, const std::string& url) {
  auto parsed = platform::parse_url(url);
  return parsed && config::url_pattern_matches(pattern, *parsed);
}

class AccessListTest : public ::testing::Test {
 protected:
  platform::Status check(const std::string& key, const PageOrigin& origin, const std::string& window = "main") {
    return config::check_access(list, key, window, window, origin);
  }
  platform::AccessList list = config::build_access_list();
};

TEST_F(AccessListTest, TableHoldsTheNineCommandsAndTheCoreOnes) {
  std::set<std::string> keys;
  for (const auto& [key, entries] : list.allowed) keys.insert(key);
  std::set<std::string> expected(app_commands.begin(), app_commands.end());
  expected.insert(core_commands.begin(), core_commands.end());
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(list.denied.empty());

  for (const auto& [key, entries] : list.allowed) {
    ASSERT_EQ(entries.size(), engine_commands.count(key) ? 2u : 1u) << key;
    for (const auto& e : entries) {
      EXPECT_EQ(e.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(e.webviews.empty()) << key;
    }
    EXPECT_TRUE(std::holds_alternative<platform::LocalContext>(entries[0].context)) << key;
    if (entries.size() == 2) {
      ASSERT_TRUE(std::holds_alternative<platform::RemoteContext>(entries[1].context)) << key;
      EXPECT_EQ(std::get<platform::RemoteContext>(entries[1].context).url_pattern, "http://127.0.0.1:*");
    }
  }
}

TEST_F(AccessListTest, ManifestsArePairsAndOnlyAllowPermissionsAreGranted) {
  std::set<std::string> names;
  for (const auto& m : list.manifests) {
    names.insert(m.name);
    if (m.name == "core") continue;
    ASSERT_EQ(m.permissions.size() % 2, 0u) << m.name;
    for (std::size_t i = 0; i < m.permissions.size(); i += 2) {
      const auto& allow = m.permissions[i];
      const auto& deny = m.permissions[i + 1];
      ASSERT_TRUE(allow.identifier.starts_with("allow-")) << allow.identifier;
      EXPECT_EQ(deny.identifier, "deny-" + allow.identifier.substr(6));
      EXPECT_EQ(allow.deny.size() + deny.allow.size(), 0u);
      EXPECT_EQ(allow.allow, deny.deny);
    }
    if (m.name == "__app-acl__") {
      EXPECT_EQ(m.permissions.size(), 18u);
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"__app-acl__", "core", "core:event", "deep-link", "dialog", "updater"}));
  for (const auto& g : list.grants) {
    for (const auto& p : g.permissions) EXPECT_FALSE(p.find("deny-") != std::string::npos) << p;
  }
}

TEST_F(AccessListTest, SplashPageMayCallTheNineAndTheCoreCommands) {
  for (const auto& c : app_commands) EXPECT_TRUE(check(c, local_page())) << c;
  for (const auto& c : core_commands) EXPECT_TRUE(check(c, local_page())) << c;
}

TEST_F(AccessListTest, ServiceCommandsAreRefusedEverywhere) {
  for (const auto& c : {"plugin:dialog|message", "plugin:dialog|open", "plugin:deep-link|get_current",
                        "plugin:updater|check", "plugin:updater|download_and_install"}) {
    auto local = check(c, local_page());
    ASSERT_FALSE(local) << c;
    EXPECT_EQ(local.error(), std::string("Command ") + c + " not allowed by ACL");
    EXPECT_FALSE(check(c, remote("http://127.0.0.1:8000/"))) << c;
  }
}

struct RemoteCase {
  std::string url;
  bool engine_page;  // the four commands pass
};

class RemotePageTest : public AccessListTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemotePageTest, FourCommandsOnlyFromTheEngineAt127001) {
  const auto& param = GetParam();
  for (const auto& c : app_commands) {
    auto result = check(c, remote(param.url));
    bool expected = param.engine_page && engine_commands.count(c);
    EXPECT_EQ(result.has_value(), expected) << c << " from " << param.url;
    if (!result) {
      EXPECT_EQ(result.error(), "Command " + c + " not allowed by ACL");
    }
  }
  for (const auto& c : core_commands) EXPECT_FALSE(check(c, remote(param.url))) << c << " from " << param.url;
}

INSTANTIATE_TEST_SUITE_P(
    Origins, RemotePageTest,
    ::testing::Values(RemoteCase{"http://127.0.0.1:8000/", true}, RemoteCase{"http://127.0.0.1:1/", true},
                      RemoteCase{"http://127.0.0.1:65535/", true}, RemoteCase{"http://127.0.0.1/", true},
                      RemoteCase{"http://127.0.0.1:8000", true},
                      RemoteCase{"http://127.0.0.1:43117/songs/a%20b/stems?x=1&y=2#mixer", true},
                      RemoteCase{"HTTP://127.0.0.1:8000/", true}, RemoteCase{"http://user:pw@127.0.0.1:8000/", true},
                      RemoteCase{"http://localhost:8000/", false}, RemoteCase{"https://127.0.0.1:8000/", false},
                      RemoteCase{"http://[::1]:8000/", false}, RemoteCase{"http://127.0.0.2:8000/", false},
                      RemoteCase{"http://example.com/", false}, RemoteCase{"http://127.0.0.1.example.com/", false},
                      RemoteCase{"http://127.0.0.1@example.com/", false},
                      RemoteCase{"http://127.0.0.1:8000@example.com/", false},
                      RemoteCase{"http://example.com/#http://127.0.0.1:8000/", false},
                      RemoteCase{"http://example.com/?u=http://127.0.0.1:8000/", false},
                      RemoteCase{"ws://127.0.0.1:8000/", false}, RemoteCase{"file:///index.html", false},
                      RemoteCase{"mix-riveter-app://localhost/index.html", false},
                      RemoteCase{"http://127.0.0.1:99999/", false}, RemoteCase{"http://127.0.0.1:80a/", false},
                      RemoteCase{"", false}, RemoteCase{"about:blank", false}));

TEST_F(AccessListTest, AccessFollowsThePageNotTheWindow) {
  // The same window: first the splash page, then the engine's interface.
  EXPECT_TRUE(check("startup_progress", local_page()));
  auto after = check("startup_progress", remote("http://127.0.0.1:8000/"));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "Command startup_progress not allowed by ACL");
  // A local origin is local whatever URL comes with it.
  EXPECT_TRUE(check("startup_progress", PageOrigin{true, platform::parse_url("http://127.0.0.1:8000/").value()}));
}

TEST_F(AccessListTest, OtherWindowsAndUnknownCommandsAreRefusedWithTheAclText) {
  EXPECT_FALSE(check("set_gpu", local_page(), "other"));
  EXPECT_FALSE(check("set_gpu", local_page(), "main2"));
  for (const auto& origin : {local_page(), remote("http://127.0.0.1:8000/")}) {
    for (const auto& c : {"no_such_command", "Set_gpu", "", "plugin:event|emit"}) {
      auto result = check(c, origin);
      ASSERT_FALSE(result) << c;
      EXPECT_EQ(result.error(), std::string("Command ") + c + " not allowed by ACL");
    }
  }
}

TEST(UrlPatternTest, ReadsAndWidensTheEnginePattern) {
  auto p = config::parse_url_pattern("http://127.0.0.1:*");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->protocol, "http");
  EXPECT_EQ(p->hostname, "127.0.0.1");
  EXPECT_EQ(p->port, "*");
  EXPECT_EQ(p->pathname, "*");
  EXPECT_EQ(p->search, "*");
  EXPECT_EQ(p->hash, "*");

  auto exact = config::parse_url_pattern("http://127.0.0.1:8000/app?x#y");
  ASSERT_TRUE(exact);
  EXPECT_TRUE(matches(*exact, "http://127.0.0.1:8000/app?x#y"));
  EXPECT_FALSE(matches(*exact, "http://127.0.0.1:8001/app?x#y"));
  EXPECT_FALSE(matches(*exact, "http://127.0.0.1:8000/app2?x#y"));
  EXPECT_FALSE(matches(*exact, "http://127.0.0.1:8000/app?x#z"));

  EXPECT_FALSE(config::parse_url_pattern("127.0.0.1:*"));
  EXPECT_FALSE(config::parse_url_pattern("http:127.0.0.1"));
}

TEST(GlobTest, Labels) {
  EXPECT_TRUE(config::glob_matches("main", "main"));
  EXPECT_FALSE(config::glob_matches("main", "mainx"));
  EXPECT_FALSE(config::glob_matches("main", "Main"));
  EXPECT_FALSE(config::glob_matches("main", ""));
  EXPECT_TRUE(config::glob_matches("m*n", "maaan"));
  EXPECT_TRUE(config::glob_matches("*", ""));
  EXPECT_TRUE(config::glob_matches("ma?n", "main"));
  EXPECT_FALSE(config::glob_matches("*a", "main"));
  // A '*' in the label is text like any other; the pattern's '*' still spans it.
  EXPECT_TRUE(config::glob_matches("*", "**"));
  EXPECT_TRUE(config::glob_matches("*", "*"));
  EXPECT_TRUE(config::glob_matches("a*", "a*b"));
  EXPECT_TRUE(config::glob_matches("*b", "a*b"));
  EXPECT_FALSE(config::glob_matches("a*c", "a*b"));
}

}  // namespace
