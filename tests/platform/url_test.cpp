/*
 * Checks parse_url and file_url_to_path against fixed tables and a fixture file of vectors. Each
 * parse result exposes text, scheme, host, port, path, query and fragment. The tables fix how
 * input is normalised into text, which messages refuse it, and that the text parsed again yields
 * the same text, host and path. file_url_to_path turns a parsed file URL into a local path or
 * nothing.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/json.h"

namespace {

using std::nullopt;

// Scheme names are lower-cased in every case, while hosts of schemes such as mix-riveter keep
// their case and percent escapes. For http, https and file, hosts are normalised, a default port
// such as 443 is dropped, and an empty http path becomes "/".
TEST(Url, Parsing) {
  struct Case {
    const char* input;
    std::string text, scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string path;
  } cases[] = {
      {"mix-riveter://thanks", "mix-riveter://thanks", "mix-riveter", "thanks", nullopt, ""},
      {"MIX-Riveter://THANKS", "mix-riveter://THANKS", "mix-riveter", "THANKS", nullopt, ""},  // host as written
      {"mix-riveter://%74hanks", "mix-riveter://%74hanks", "mix-riveter", "%74hanks", nullopt, ""},
      {"mix-riveter://thanks/", "mix-riveter://thanks/", "mix-riveter", "thanks", nullopt, "/"},
      {"mix-riveter:thanks", "mix-riveter:thanks", "mix-riveter", nullopt, nullopt, "thanks"},
      {"http://127.0.0.1:54321/", "http://127.0.0.1:54321/", "http", "127.0.0.1", 54321, "/"},
      {"http://127.0.0.1:54321", "http://127.0.0.1:54321/", "http", "127.0.0.1", 54321, "/"},
      {"HTTPS://Updates.Example:443/a/./b/../c", "https://updates.example/a/c", "https", "updates.example", nullopt,
       "/a/c"},
      {"http:\\\\example.com\\x", "http://example.com/x", "http", "example.com", nullopt, "/x"},
      {"  https://example.com/ ", "https://example.com/", "https", "example.com", nullopt, "/"},
      {"https://b\xc3\xbc" "cher.example/", "https://xn--bcher-kva.example/", "https", "xn--bcher-kva.example", nullopt,
       "/"},
      {"http://[::1]:8080/", "http://[::1]:8080/", "http", "[::1]", 8080, "/"},
      {"file:///home/a%20b", "file:///home/a%20b", "file", "", nullopt, "/home/a%20b"},
      {"file://localhost/x", "file:///x", "file", "", nullopt, "/x"},
  };
  // ASSERT leaves the test at the first input that fails to parse, since the field checks after it
  // would read an empty result.
  for (const auto& c : cases) {
    auto u = platform::parse_url(c.input);
    ASSERT_TRUE(u) << c.input << ": " << u.error();
    EXPECT_EQ(u->text, c.text) << c.input;
    EXPECT_EQ(u->scheme, c.scheme) << c.input;
    EXPECT_EQ(u->host, c.host) << c.input;
    EXPECT_EQ(u->port, c.port) << c.input;
    EXPECT_EQ(u->path, c.path) << c.input;
  }
}

// Query and fragment are held without their leading ? and #, while text keeps both.
TEST(Url, QueryAndFragment) {
  auto u = platform::parse_url("mix-riveter://thanks?x=1#top").value();
  EXPECT_EQ(u.host, "thanks");
  EXPECT_EQ(u.query, "x=1");
  EXPECT_EQ(u.fragment, "top");
  EXPECT_EQ(u.text, "mix-riveter://thanks?x=1#top");
}

// Each refusal names a reason; inputs without a scheme, or led by a digit, all count as relative,
// since no base URL is given to resolve them against.
TEST(Url, Errors) {
  struct Case {
    const char* input;
    const char* error;
  } cases[] = {
      {"", "relative URL without a base"},
      {"   ", "relative URL without a base"},
      {"thanks", "relative URL without a base"},
      {"/home/a", "relative URL without a base"},
      {"1http://x/", "relative URL without a base"},
      {"http://", "empty host"},
      {"https://example.com:99999/", "invalid port number"},
      {"http://example.com:12ab/", "invalid port number"},
      {"http://exa mple.com/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    auto u = platform::parse_url(c.input);
    ASSERT_FALSE(u) << c.input;
    EXPECT_EQ(u.error(), c.error) << c.input;
  }
}

// file_url_to_path percent-decodes the path and gives nothing for a host other than localhost or
// empty, for a scheme other than file, or for a decoded NUL.
TEST(Url, FileUrlToPath) {
  struct Case {
    const char* input;
    std::optional<std::filesystem::path> path;
  } cases[] = {
      {"file:///home/a%20b", "/home/a b"},
      {"file://localhost/x", "/x"},
      {"file:///home/M%C3%BCsik/", "/home/M\xc3\xbcsik/"},
      {"file:///a/100%/b", "/a/100%/b"},  // a '%' without hex digits stays
      {"file://server/share/x", nullopt},
      {"http://localhost/x", nullopt},
      {"file:///a%00b", nullopt},
  };
  for (const auto& c : cases) {
    auto u = platform::parse_url(c.input);
    ASSERT_TRUE(u) << c.input;
    EXPECT_EQ(platform::file_url_to_path(*u), c.path) << c.input;
  }
}

}  // namespace

namespace {

// The web-platform-tests vectors that need no base URL.
TEST(Url, WebPlatformVectors) {
  std::ifstream file(MR_FIXTURES_DIR "/url_vectors.json");
  auto vectors = platform::Json::parse(file);
  int checked = 0;
  for (const auto& v : vectors) {
    if (!v.is_object()) continue;  // a comment
    auto input = v["input"].get<std::string>();
    auto u = platform::parse_url(input);
    ++checked;
    if (v.contains("failure")) {
      // The message is built only when the expectation fails, that is when u holds a URL, so
      // u->text is then valid.
      EXPECT_FALSE(u) << input << " gave " << u->text;
      continue;
    }
    ASSERT_TRUE(u) << input << ": " << u.error();
    EXPECT_EQ(u->text, v["href"].get<std::string>()) << input;
    // Each accepted input is parsed again from its written form, which must come back unchanged.
    auto again = platform::parse_url(u->text);
    ASSERT_TRUE(again) << u->text << ": " << again.error();
    EXPECT_EQ(again->text, u->text) << input;
  }
  // A floor on the count catches a fixture that reads as far fewer vectors than expected.
  EXPECT_GT(checked, 400);
}

// Inputs whose written form used to read back as a different URL, or that were accepted with a host that
// cannot be written back.
TEST(Url, WrittenFormReadsBackTheSame) {
  struct Case {
    std::string input;
    std::optional<std::string> text;  // none: refused
    std::optional<std::string> host;
  } cases[] = {
      {"a:/b/..//c", "a:/.//c", nullopt},
      {"mix-riveter:/x/..//thanks", "mix-riveter:/.//thanks", nullopt},
      {"mix-riveter:/.//thanks", "mix-riveter:/.//thanks", nullopt},
      {"mix-riveter:/x/../thanks", "mix-riveter:/thanks", nullopt},
      {"mix-riveter://thanks/..//x", "mix-riveter://thanks//x", "thanks"},
      {"foo://a:b:/", nullopt, nullopt},
      {"foo://a b/", nullopt, nullopt},
      {"mix-riveter://th anks", nullopt, nullopt},
      {"mix-riveter://thanks\x01/", "mix-riveter://thanks%01/", "thanks%01"},
      {"mix-riveter://thanks:/", "mix-riveter://thanks/", "thanks"},
      {"mix-riveter://[::1]:0/", "mix-riveter://[::1]:0/", "[::1]"},
      {"mix-riveter://\xff/", "mix-riveter://%EF%BF%BD/", "%EF%BF%BD"},  // not UTF-8: U+FFFD
      {"mix-riveter:\xc3", "mix-riveter:%EF%BF%BD", nullopt},
      {std::string("mix-riveter://a\0b/", 18), nullopt, nullopt},
      {"http://a/b/c/%2e%2E/d", "http://a/b/d", nullopt},
      {"http:/\\/\\a", "http://a/", nullopt},
      {"file:///C|/x/../..", "file:///C:/", nullopt},
      {"file://C|/a", "file:///C:/a", nullopt},
      {"file:example.com/", "file:///example.com/", nullopt},
      {"file://example.com/x", "file://example.com/x", "example.com"},
      {"file://h:1/", nullopt, nullopt},
  };
  for (const auto& c : cases) {
    auto u = platform::parse_url(c.input);
    if (!c.text) {
      // As above, u->text is only read when u unexpectedly holds a URL.
      EXPECT_FALSE(u) << c.input << " gave " << u->text;
      continue;
    }
    ASSERT_TRUE(u) << c.input << ": " << u.error();
    EXPECT_EQ(u->text, *c.text) << c.input;
    if (c.host) {
      EXPECT_EQ(u->host, c.host) << c.input;
    }
    // Host and path must survive the round trip as well as the text, since a written form could
    // read back with part of its path taken as a host.
    auto again = platform::parse_url(u->text);
    ASSERT_TRUE(again) << u->text;
    EXPECT_EQ(again->text, u->text);
    EXPECT_EQ(again->host, u->host) << c.input;
    EXPECT_EQ(again->path, u->path) << c.input;
  }
  EXPECT_FALSE(platform::parse_url("mix-riveter:/x/..//thanks")->host);
}

}  // namespace
