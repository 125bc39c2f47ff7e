#include <gtest/gtest.h>

#include "config/page_scripts.h"
#include "platform/bridge.h"
#include "platform/gtk/bridge_route.h"
#include "platform/gtk/deep_link.h"

namespace {

using platform::gtk::BridgeMessage;
using platform::gtk::BridgeTokens;

TEST(BridgeTokens, RandomHexAndDifferentPerKind) {
  auto a = platform::gtk::make_bridge_tokens();
  auto b = platform::gtk::make_bridge_tokens();
  EXPECT_EQ(a.local.size(), 32u);
  EXPECT_EQ(a.local.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.local, a.loopback);
  EXPECT_NE(a.local, b.local);
}

TEST(BridgeOrigin, OnlyAKnownTokenGivesAPageItsKind) {
  BridgeTokens tokens{"L0CAL", "L00P"};
  struct Case {
    const char* token;
    const char* url;
    bool local;
    const char* origin_url;
  } cases[] = {
      {"L0CAL", "mix-riveter-app://localhost/index.html", true, ""},
      // The local token counts however the page describes itself.
      {"L0CAL", "http://evil.example/", true, ""},
      {"L00P", "http://127.0.0.1:8123/", false, "http://127.0.0.1:8123/"},
      {"L00P", "http://127.0.0.1:8123/songs?x=1#top", false, "http://127.0.0.1:8123/songs?x=1#top"},
      // The loopback token never lends its rights to a page elsewhere.
      {"L00P", "http://localhost:8123/", false, ""},
      {"L00P", "https://127.0.0.1:8123/", false, ""},
      {"L00P", "not a url", false, ""},
      // No token, or a guessed one: remote with no URL, which no grant matches.
      {"", "http://127.0.0.1:8123/", false, ""},
      {"guess", "mix-riveter-app://localhost/index.html", false, ""},
  };
  for (const auto& c : cases) {
    BridgeMessage m{c.token, c.url, "startup_progress", {}};
    auto origin = platform::gtk::origin_of(m, tokens);
    EXPECT_EQ(origin.local, c.local) << c.token << " " << c.url;
    EXPECT_EQ(origin.url ? origin.url->text : "", c.origin_url) << c.token << " " << c.url;
  }
}

TEST(BridgeMessage, ReadsCommandTokenUrlAndArgs) {
  auto m = platform::gtk::parse_bridge_message(
      R"({"token":"t","url":"http://127.0.0.1:1/","cmd":"use_songs_folder","args":{"path":"/x"}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->token, "t");
  EXPECT_EQ(m->url, "http://127.0.0.1:1/");
  EXPECT_EQ(m->command, "use_songs_folder");
  EXPECT_EQ(m->args, (platform::Json{{"path", "/x"}}));

  auto tokenless = platform::gtk::parse_bridge_message(R"({"token":null,"cmd":"x","args":[1]})");
  ASSERT_TRUE(tokenless);
  EXPECT_EQ(tokenless->token, "");
  EXPECT_EQ(tokenless->args, platform::Json::array({1}));

  for (const char* bad : {"", "null", "[]", "{}", R"({"cmd":3})", "{\"cmd\":"})
    EXPECT_FALSE(platform::gtk::parse_bridge_message(bad)) << bad;
}

// Hostile messages are refused with a text, never a crash: too large before any reading, too deep as
// invalid (a document that deep would overflow the stack when copied or written).
TEST(BridgeMessage, RefusesTooLargeAndTooDeep) {
  using platform::gtk::kMaxBridgeMessage;
  using platform::gtk::kMaxBridgeNesting;
  auto message = [](const std::string& args) { return R"({"cmd":"x","args":)" + args + "}"; };
  auto nested = [](std::size_t depth, const char* open, const char* close, const char* inner = "") {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  auto padded = [&](std::size_t size) {
    std::string frame = message("\"\"");
    return message("\"" + std::string(size - frame.size(), 'a') + "\"");
  };
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> error;  // none: accepted
  } cases[] = {
      {"exactly the limit", padded(kMaxBridgeMessage), std::nullopt},
      {"one byte over", padded(kMaxBridgeMessage + 1), std::string(platform::gtk::kBridgeMessageTooLarge)},
      {"64 MiB", padded(64u << 20), std::string(platform::gtk::kBridgeMessageTooLarge)},
      {"arrays at the nesting limit", message(nested(kMaxBridgeNesting - 1, "[", "]")), std::nullopt},
      {"arrays one deeper", message(nested(kMaxBridgeNesting, "[", "]")), "invalid bridge message"},
      {"100,000 levels", message(nested(100000, "[", "]")), "invalid bridge message"},
      {"objects at the nesting limit", message(nested(kMaxBridgeNesting - 1, "{\"a\":", "}", "1")), std::nullopt},
      {"objects one deeper", message(nested(kMaxBridgeNesting, "{\"a\":", "}", "1")), "invalid bridge message"},
      // Brackets inside strings are text, escaped quotes included.
      {"brackets in a string", message("\"" + nested(100000, "[", "\\\"", "{") + "\""), std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = platform::gtk::parse_bridge_message(c.text);
    if (!c.error) {
      EXPECT_TRUE(m) << c.what << ": " << (m ? "" : m.error());
    } else {
      ASSERT_FALSE(m) << c.what;
      EXPECT_EQ(m.error(), *c.error) << c.what;
    }
  }
}

TEST(BridgeRejection, CrossesAsAJsonStringWithEveryByte) {
  using platform::gtk::rejection_text;
  EXPECT_EQ(rejection_text(std::string("Command a\0b not allowed by ACL", 30)),
            "\"Command a\\u0000b not allowed by ACL\"");
  EXPECT_EQ(rejection_text("say \"hi\"\n"), "\"say \\\"hi\\\"\\n\"");
  EXPECT_EQ(rejection_text("bad \xff"), "\"bad \xEF\xBF\xBD\"");
}

TEST(BridgeUserScript, FillsTheTokenInEveryScript) {
  std::string placeholder(platform::kBridgeTokenPlaceholder);
  std::vector<std::string> scripts{"var a = " + placeholder + ";",
                                   "var b = [" + placeholder + "," + placeholder + "];"};
  auto with = platform::gtk::bridge_user_script(scripts, std::string("ab\"c"));
  EXPECT_EQ(with, "var a = \"ab\\\"c\";\nvar b = [\"ab\\\"c\",\"ab\\\"c\"];\n");
  auto without = platform::gtk::bridge_user_script(scripts, std::nullopt);
  EXPECT_EQ(without, "var a = null;\nvar b = [null,null];\n");
  auto real = platform::gtk::bridge_user_script(config::page_scripts(), std::string("tok"));
  EXPECT_EQ(real.find(placeholder), std::string::npos);
}

TEST(BridgeReply, CompactSortedAndSafeForInvalidUtf8) {
  platform::Json v = {{"b", 1}, {"a", {{"y", true}, {"x", nullptr}}}};
  EXPECT_EQ(platform::gtk::reply_text(v), R"({"a":{"x":null,"y":true},"b":1})");
  EXPECT_EQ(platform::gtk::reply_text(platform::Json("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(LaunchLinks, OnlyASingleDeepLinkArgument) {
  std::vector<std::string> schemes{"mix-riveter"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> want;
  } cases[] = {
      {{"/app/mix-riveter"}, std::nullopt},
      {{"/app/mix-riveter", "mix-riveter://thanks"}, std::vector<std::string>{"mix-riveter://thanks"}},
      {{"/app/mix-riveter", "MIX-RIVETER://thanks"}, std::vector<std::string>{"mix-riveter://thanks"}},
      {{"/app/mix-riveter", "mix-riveter://thanks", "extra"}, std::nullopt},
      {{"/app/mix-riveter", "https://thanks"}, std::nullopt},
      {{"/app/mix-riveter", "--verbose"}, std::nullopt},
      {{"/app/mix-riveter", "mix-riveter-app://localhost/index.html"}, std::nullopt},
      // Command lines are bytes: what is not UTF-8 is percent-encoded, byte by byte, before the link is read.
      {{"/app/mix-riveter", "mix-riveter://thanks/\xff"}, std::vector<std::string>{"mix-riveter://thanks/%FF"}},
      {{"/app/mix-riveter", "mix-riveter://th\xe2(anks"}, std::vector<std::string>{"mix-riveter://th%E2(anks"}},
      {{"/app/mix-riveter", "mix-riveter://thanks/\xed\xa0\x80?q=\xc3"},
       std::vector<std::string>{"mix-riveter://thanks/%ED%A0%80?q=%C3"}},
      {{"/app/mix-riveter", std::string("mix-riveter://thanks\0x", 22)},
       std::vector<std::string>{"mix-riveter://thanks%00x"}},
      // Valid UTF-8 is read as it is; the link is written as URLs write a path.
      {{"/app/mix-riveter", "mix-riveter://thanks/caf\xc3\xa9"},
       std::vector<std::string>{"mix-riveter://thanks/caf%C3%A9"}},
      {{"/app/mix-riveter", "\xffmix-riveter://thanks"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::gtk::launch_links_from_args(c.args, schemes), c.want) << testing::PrintToString(c.args);
  }
}

}  // namespace
