/*
 * Covers the parts of the GTK bridge between the app and its pages. It checks the random tokens
 * that mark a page's kind, how a message's token and URL give its origin, and the limits on size,
 * value count and nesting when argument text is parsed. It also checks how rejections, replies and
 * the user script are written, and which command lines carry a deep link.
 */
#include <gtest/gtest.h>

#include "config/page_scripts.h"
#include "platform/bridge.h"
#include "platform/gtk/bridge_route.h"
#include "platform/gtk/deep_link.h"

namespace {

using platform::gtk::BridgeMessage;
using platform::gtk::BridgeTokens;

// Each token is 32 lowercase hex characters, the local and loopback tokens differ, and each call
// makes new ones.
TEST(BridgeTokens, RandomHexAndDifferentPerKind) {
  auto a = platform::gtk::make_bridge_tokens();
  auto b = platform::gtk::make_bridge_tokens();
  EXPECT_EQ(a.local.size(), 32u);
  EXPECT_EQ(a.local.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.local, a.loopback);
  EXPECT_NE(a.local, b.local);
}

TEST(BridgeOrigin, OnlyAKnownTokenGivesAPageItsKind) {
  // Fixed tokens keep the cases repeatable.
  BridgeTokens tokens{"L0CAL", "L00P"};
  // An empty origin_url means the origin carries no URL.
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
    // The command name plays no part in the origin.
    BridgeMessage m{c.token, c.url, "startup_progress"};
    auto origin = platform::gtk::origin_of(m, tokens);
    EXPECT_EQ(origin.local, c.local) << c.token << " " << c.url;
    // An absent URL compares as empty text.
    EXPECT_EQ(origin.url ? origin.url->text : "", c.origin_url) << c.token << " " << c.url;
  }
}

TEST(BridgeArgs, ReadsTheArgumentsText) {
  auto args = platform::gtk::parse_bridge_args(R"({"path":"/x","n":[1,2]})");
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (platform::Json{{"path", "/x"}, {"n", {1, 2}}}));
  // Empty text, an unclosed array, a cut-off object and two top-level values all fail with the
  // same text, which does not say where parsing stopped.
  for (const char* bad : {"", "[", "{\"a\":", "1 2"}) {
    auto refused = platform::gtk::parse_bridge_args(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "invalid bridge message") << bad;
  }
}

// Hostile arguments are refused with a text, never a crash, before they are read: too large by bytes, too many
// values, or too deep (a document that deep would overflow the stack when copied or written).
TEST(BridgeArgs, RefusesTooLargeTooManyAndTooDeep) {
  using platform::kMaxBridgeNesting;
  using platform::kMaxBridgeText;
  using platform::kMaxBridgeValues;
  // Size and value count have their own reasons, while too deep a document gets the generic parse
  // error, as the cases expect.
  const std::string too_large(platform::kBridgeMessageTooLarge);
  const std::string too_many(platform::kBridgeMessageTooMany);
  // Wraps inner in depth copies of open and close: nested(2, "[", "]") gives "[[]]".
  auto nested = [](std::size_t depth, const char* open, const char* close, const char* inner = "") {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  // Builds a JSON string of exactly size bytes, quotes included: text_of_size(5) is "\"aaa\"".
  auto text_of_size = [](std::size_t size) { return "\"" + std::string(size - 2, 'a') + "\""; };
  // array_of(3, "0") gives "[0,0,0]".
  auto array_of = [](std::size_t n, const char* element) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::string(element);
    return s + "]";
  };
  // object_of(2) gives {"0":0.5,"1":0.5}, and the case with 20,000 keys expects to exceed the
  // value limit.
  auto object_of = [](std::size_t n) {
    std::string s = "{";
    for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + std::to_string(i) + "\":0.5";
    return s + "}";
  };
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> error;  // none: accepted
  } cases[] = {
      {"exactly the size limit", text_of_size(kMaxBridgeText), std::nullopt},
      {"one byte over", text_of_size(kMaxBridgeText + 1), too_large},
      {"64 MiB", text_of_size(64u << 20), too_large},
      // The page counts the array itself and each element: its most is one element less than the limit.
      {"the most elements the page sends", array_of(kMaxBridgeValues - 1, "1.5"), std::nullopt},
      {"more elements", array_of(kMaxBridgeValues + 1, "0"), too_many},
      {"empty arrays as elements", array_of(kMaxBridgeValues, "[]"), too_many},
      {"an object with many keys", object_of(20'000), too_many},
      {"arrays at the nesting limit", nested(kMaxBridgeNesting, "[", "]"), std::nullopt},
      {"arrays one deeper", nested(kMaxBridgeNesting + 1, "[", "]"), "invalid bridge message"},
      {"100,000 levels", nested(100000, "[", "]"), "invalid bridge message"},
      {"objects at the nesting limit", nested(kMaxBridgeNesting, "{\"a\":", "}", "1"), std::nullopt},
      {"objects one deeper", nested(kMaxBridgeNesting + 1, "{\"a\":", "}", "1"), "invalid bridge message"},
      // Brackets and commas inside strings are text, escaped quotes included.
      {"brackets in a string", "\"" + nested(30000, "[", "\\\"", "{,") + "\"", std::nullopt},
  };
  for (const auto& c : cases) {
    // In the last case each \" inside the string is an escaped quote, so the string never closes
    // early. The 30,000 brackets are text and count toward neither depth nor values.
    auto m = platform::gtk::parse_bridge_args(c.text);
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
  // The invalid byte becomes the replacement character, so the quoted result is valid UTF-8.
  EXPECT_EQ(rejection_text("bad \xff"), "\"bad \xEF\xBF\xBD\"");
}

TEST(BridgeUserScript, FillsTheTokenInEveryScript) {
  // Every placeholder, even several in one script, becomes the token as a JSON string, with its
  // quote escaped, or null when there is no token. Each script is followed by a newline.
  std::string placeholder(platform::kBridgeTokenPlaceholder);
  std::vector<std::string> scripts{"var a = " + placeholder + ";",
                                   "var b = [" + placeholder + "," + placeholder + "];"};
  auto with = platform::gtk::bridge_user_script(scripts, std::string("ab\"c"));
  EXPECT_EQ(with, "var a = \"ab\\\"c\";\nvar b = [\"ab\\\"c\",\"ab\\\"c\"];\n");
  auto without = platform::gtk::bridge_user_script(scripts, std::nullopt);
  EXPECT_EQ(without, "var a = null;\nvar b = [null,null];\n");
  // The real page scripts must also be left with no placeholder.
  auto real = platform::gtk::bridge_user_script(config::page_scripts(), std::string("tok"));
  EXPECT_EQ(real.find(placeholder), std::string::npos);
}

TEST(BridgeReply, CompactSortedAndSafeForInvalidUtf8) {
  platform::Json v = {{"b", 1}, {"a", {{"y", true}, {"x", nullptr}}}};
  // Keys are written sorted at every level, with no whitespace.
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
  // Exactly one argument after the program must be a link whose scheme is in the list. The scheme
  // matches whatever its case and is written in lowercase. No argument, extra arguments, another
  // scheme, or a byte before the scheme all give nullopt.
  for (const auto& c : cases) {
    // PrintToString labels a failing case with its argument vector.
    EXPECT_EQ(platform::gtk::launch_links_from_args(c.args, schemes), c.want) << testing::PrintToString(c.args);
  }
}

}  // namespace
