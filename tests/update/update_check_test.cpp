// The update check against a local HTTPS server, with packages signed by the minisign tool.
#include "update/update_check.h"
#include "update/failure_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/server.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/minisign.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "services/translations.h"
#include "tests/fakes/fake_app.h"

namespace {

namespace fs = std::filesystem;
using platform::Json;

// Reads a whole file as bytes; a missing file gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Writes text as bytes, replacing any earlier content.
void spill(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

std::string b64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_ENCODED_LEN counts the terminating nul that sodium_bin2base64 writes; dropping
  // it leaves only the base64 text.
  out.resize(out.size() - 1);
  return out;
}

// Runs a command through the shell and returns its status.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// Keys, a certificate and a running HTTPS server, made once for all tests of this file.
class UpdateServer {
 public:
  UpdateServer() {
    root_ = dir_.path() / "www";
    fs::create_directories(root_);
    auto d = dir_.path().string();
    sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
       "-keyout " + d + "/key.pem -out " + d + "/cert.pem >/dev/null 2>&1");
    sh("minisign -G -W -p " + d + "/pub -s " + d + "/sec >/dev/null 2>&1");
    sh("minisign -G -W -p " + d + "/other.pub -s " + d + "/other.sec >/dev/null 2>&1");
    // The public key file is passed whole, as base64 of its text, which is the form check.pubkey
    // is given in SetUp.
    pubkey_ = b64(slurp(dir_.path() / "pub"));
    pid_ = fork();
    if (pid_ == 0) {
      // The server ends with the test process, however that ends, and keeps its output to itself.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("python3", "python3", MR_FIXTURES_DIR "/https_server.py", (d + "/cert.pem").c_str(),
             (d + "/key.pem").c_str(), root_.c_str(), (d + "/port").c_str(), nullptr);
      // Reached only if exec fails; 127 is the status shells use for a command that cannot be run.
      _exit(127);
    }
    // Waits up to 200 × 25 ms = 5 s for the port file the script was told to write; port_ holds
    // its contents.
    for (int i = 0; i < 200 && !fs::exists(dir_.path() / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port_ = slurp(dir_.path() / "port");
  }
  // SIGKILL followed by waitpid reaps the child, so no zombie stays behind.
  ~UpdateServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // URLs use the loopback address the certificate names, so the host check matches it.
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + port_ + path; }
  const fs::path& root() const { return root_; }
  fs::path dir() const { return dir_.path(); }
  const std::string& pubkey() const { return pubkey_; }
  std::string ca_file() const { return (dir_.path() / "cert.pem").string(); }

  // Writes a package and its signature; gives the signature file as base64.
  std::string sign(const std::string& name, const std::string& bytes, const std::string& flags = "",
                   const std::string& key = "sec") {
    spill(root_ / name, bytes);
    return sign_served(name, flags, key);
  }
  // Signs a file already under the served root.
  std::string sign_served(const std::string& name, const std::string& flags = "", const std::string& key = "sec") {
    // The signature file goes into dir(), beside the served root rather than under it; -t sets the
    // signature's comment, and flags adds options such as -l.
    sh("minisign -S -s " + dir().string() + "/" + key + " " + flags + " -t 'mix-riveter update' -m " +
       (root_ / name).string() + " -x " + (dir() / (name + ".minisig")).string() + " >/dev/null 2>&1");
    return b64(slurp(dir() / (name + ".minisig")));
  }

  // Removing both files returns the server to no routes and an empty request log.
  void reset() {
    fs::remove(root_ / "routes.json");
    fs::remove(root_ / "requests.log");
  }
  // Merges one route into routes.json: status and body join any extra fields such as location,
  // size, length or trickle, and routes for other paths stay.
  void route(const std::string& path, int status, const std::string& body = "", Json extra = Json::object()) {
    Json routes = fs::exists(root_ / "routes.json") ? Json::parse(slurp(root_ / "routes.json")) : Json::object();
    extra["status"] = status;
    extra["body"] = body;
    routes[path] = extra;
    spill(root_ / "routes.json", routes.dump());
  }
  // Each logged line reads as path then media type, e.g. "/override.json application/json".
  std::string requests() const { return fs::exists(root_ / "requests.log") ? slurp(root_ / "requests.log") : ""; }

 private:
  fakes::TempDir dir_;
  fs::path root_;
  std::string pubkey_, port_;
  pid_t pid_ = -1;
};

// A function-local static: the server starts on first use, is shared by every test in this binary,
// and its destructor kills it at exit.
UpdateServer& server() {
  static UpdateServer s;
  return s;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sodium_init() >= 0, true);
    // Clears the previous test's routes; an unrouted path answers 404, as the escaping test
    // expects for /latest.json.
    server().reset();
    app = std::make_shared<fakes::FakeApp>();
    app->states().manage<engine::Server>({});
    app->states().manage<services::Translations>({services::Catalogue{}});
    // The first endpoint's {{target}} becomes "linux", hence the routes on /latest-linux.json;
    // /latest.json is the fallback tried after it.
    check.endpoints = {server().url("/latest-{{target}}.json"), server().url("/latest.json")};
    check.pubkey = server().pubkey();
    check.current_version = "1.1.7";
    // These arguments reach the installer after --passive, as
    // SignedPackageStartsWithInstallModeAndArguments checks.
    check.args = {"mix-riveter://thanks"};
    check.ca_file = server().ca_file();
  }

  // Captures stderr around one check; the lookup answers only the update URL override, so the
  // machine's environment cannot change the result. If the check throws, the capture stays open
  // and the caller must close it with GetCapturedStderr.
  std::string run(std::optional<std::string> override_url = std::nullopt) {
    testing::internal::CaptureStderr();
    update::run_update_check_with(*app, check, [&](const std::string& name) -> std::optional<std::string> {
      if (name == "MIX_RIVETER_UPDATE_URL") return override_url;
      return std::nullopt;
    });
    return testing::internal::GetCapturedStderr();
  }

  // Each call signs a fresh tiny script as /pkg, rewriting that file, and points the linux-x86_64
  // entry at it.
  Json manifest(const std::string& version, std::optional<std::string> notes = std::nullopt) {
    Json m = {{"version", version}, {"pub_date", "2026-12-01T00:00:00Z"}};
    if (notes) m["notes"] = *notes;
    m["platforms"]["linux-x86_64"] = {{"url", server().url("/pkg")},
                                      {"signature", server().sign("pkg", "#!/bin/sh\n")}};
    return m;
  }

  std::shared_ptr<fakes::FakeApp> app;
  platform::UpdateCheck check;
};

TEST_F(UpdateCheckTest, NothingNewerA204OrADeclinedOfferChangeNothingAndPrintNothing) {
  server().route("/latest-linux.json", 200, manifest("1.1.7").dump());
  EXPECT_EQ(run(), "");
  EXPECT_TRUE(app->fake_dialogs().asked.empty());

  // 204 means there is no update: no output and no dialog.
  server().route("/latest-linux.json", 204);
  EXPECT_EQ(run(), "");
  EXPECT_TRUE(app->fake_dialogs().asked.empty());

  server().route("/latest-linux.json", 200, manifest("1.2.0", "Faster separation.").dump());
  EXPECT_EQ(run(), "");  // the fake dialog answers Later
  ASSERT_EQ(app->fake_dialogs().asked.size(), 1u);
  const auto& d = app->fake_dialogs().asked[0];
  EXPECT_EQ(d.text, "mix-riveter 1.2.0 is available (you have 1.1.7).");
  EXPECT_EQ(d.details, "Faster separation.");
  EXPECT_EQ(d.title, "Update available");
  EXPECT_EQ(d.ok_label, "Install and restart");
  EXPECT_EQ(d.cancel_label, "Later");
  EXPECT_EQ(d.kind, platform::DialogKind::Info);
  // The log shows the manifest was asked for as JSON.
  EXPECT_THAT(server().requests(), testing::HasSubstr("/latest-linux.json application/json"));
}

// The notes go below the message, in an area of their own.
TEST_F(UpdateCheckTest, ReleaseNotesAreTrimmed) {
  // Trailing white space is trimmed and leading kept; missing, empty or all-white notes give empty
  // details.
  struct Case {
    std::optional<std::string> notes;
    std::string details;
  } cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {" \n\t", ""},
      {"Fixes.\n\n  \n", "Fixes."},
      {"\n\nLeading kept.", "\n\nLeading kept."},
  };
  for (const auto& c : cases) {
    app->fake_dialogs().asked.clear();
    server().route("/latest-linux.json", 200, manifest("1.2.0", c.notes).dump());
    EXPECT_EQ(run(), "");
    ASSERT_EQ(app->fake_dialogs().asked.size(), 1u);
    EXPECT_EQ(app->fake_dialogs().asked[0].text, "mix-riveter 1.2.0 is available (you have 1.1.7).");
    EXPECT_EQ(app->fake_dialogs().asked[0].details, c.details);
  }
}

TEST_F(UpdateCheckTest, FailingEndpointsMoveOnThenFailOnce) {
  // The first endpoint fails and the second is used without output; when both fail, a single line
  // covers the whole check rather than one per endpoint.
  server().route("/latest-linux.json", 500);
  server().route("/latest.json", 200, manifest("1.2.0").dump());
  EXPECT_EQ(run(), "");
  EXPECT_EQ(app->fake_dialogs().asked.size(), 1u);

  server().route("/latest.json", 404);
  auto err = run();
  EXPECT_THAT(err, testing::StartsWith("Update check failed: "));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(UpdateCheckTest, BadOverridesFailWithoutARequest) {
  // An empty value, text that is no URL and a plain http URL are refused before any request, so
  // the log stays empty; a valid https override replaces both endpoints.
  for (std::string value : {"", "not a url", "http://127.0.0.1/latest.json"}) {
    server().reset();
    auto err = run(value);
    EXPECT_THAT(err, testing::StartsWith("Update check failed: ")) << value;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << value;
    EXPECT_EQ(server().requests(), "") << value;
  }
  server().route("/override.json", 204);
  EXPECT_EQ(run(server().url("/override.json")), "");
  EXPECT_EQ(server().requests(), "/override.json application/json\n");
}

TEST_F(UpdateCheckTest, NoDownloadForThisPlatformFails) {
  Json m = manifest("1.2.0");
  // Only a Windows entry is left under platforms, on both endpoints, so the failure names the
  // missing linux-x86_64 key.
  m["platforms"] = {{"windows-x86_64", m["platforms"]["linux-x86_64"]}};
  server().route("/latest-linux.json", 200, m.dump());
  server().route("/latest.json", 200, m.dump());
  EXPECT_THAT(run(), testing::HasSubstr("no download for linux-x86_64"));
  EXPECT_TRUE(app->fake_dialogs().asked.empty());
}

// A package that is not exactly what the publisher signed is refused and never started.
TEST_F(UpdateCheckTest, AlteredPackagesAreNeverStarted) {
  auto marker = server().dir() / "started";
  std::string package = "#!/bin/sh\ntouch " + marker.string() + "\n";
  // good is the valid signature; other_key signs the same bytes with the second key pair, which
  // the check does not hold.
  auto good = server().sign("pkg", package);
  auto other_key = server().sign("other", package, "", "other.sec");

  // Decodes the base64 signature file, swaps the text of the line beginning "trusted comment: "
  // and encodes it again; the +1 puts at on that line's first character, past the newline found.
  auto with_comment = [&](std::string sig_b64, const std::string& comment) {
    std::string file(sig_b64.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), sig_b64.data(), sig_b64.size(),
                      nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    file.resize(len);
    auto at = file.find("\ntrusted comment: ") + 1;
    auto end = file.find('\n', at);
    file.replace(at, end - at, "trusted comment: " + comment);
    return b64(file);
  };
  // Changing one base64 character alters the decoded signature while keeping it valid base64.
  std::string flipped = good;
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    std::string bytes, signature;
  } cases[] = {
      {"bytes", package + "echo extra\n", good},
      {"signature", package, flipped},
      {"key id", package, other_key},
      {"trusted comment", package, with_comment(good, "timestamp:0")},
  };
  bool started = false;
  check.after_install_started = [&] { started = true; };
  for (const auto& c : cases) {
    app->fake_dialogs().answers = {true};
    spill(server().root() / "pkg", c.bytes);
    // url and signature sit at the top level here instead of under platforms; the check is
    // expected to use them.
    Json m = {{"version", "1.2.0"}, {"url", server().url("/pkg")}, {"signature", c.signature}};
    server().route("/latest-linux.json", 200, m.dump());
    std::string err;
    // A restart would mean the package was installed, a failure for every case; GetCapturedStderr
    // closes the capture run left open when the exception passed through it.
    try {
      err = run();
    } catch (const fakes::RestartCalled&) {
      testing::internal::GetCapturedStderr();
      ADD_FAILURE() << "restarted after installing: " << c.what;
    }
    EXPECT_THAT(err, testing::StartsWith("Update check failed: ")) << c.what;
    // started and the marker file each show whether the installer was launched at all.
    EXPECT_FALSE(started) << c.what;
    EXPECT_FALSE(fs::exists(marker)) << c.what;
    EXPECT_EQ(app->restarts, 0);
  }
}

TEST_F(UpdateCheckTest, SignedPackageStartsWithInstallModeAndArguments) {
  for (const char* flags : {"", "-l"}) {  // prehashed and legacy signatures
    // Each flag gets its own output file, "installed" or "installed-l", so the second pass cannot
    // read the first's output.
    auto out = server().dir() / (std::string("installed") + flags);
    std::string package = "#!/bin/sh\necho \"$@\" > " + out.string() + "\n";
    auto sig = server().sign("pkg", package, flags);
    Json m = {{"version", "1.2.0"},
              {"platforms", {{"linux-x86_64-unknown", {{"url", server().url("/pkg")}, {"signature", sig}}}}}};
    server().route("/latest-linux.json", 200, m.dump());
    app->fake_dialogs().answers = {true};
    int started = 0;
    // The hook counts calls instead of ending the process, so the test survives to see the
    // restart.
    check.after_install_started = [&] { started++; };
    // Where the installer start returns, the engine is stopped and the application restarts.
    EXPECT_THROW(run(), fakes::RestartCalled) << flags;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(started, 1);
    // The installer runs on its own: wait for its whole line, not just for the file it creates first.
    for (int i = 0; i < 250 && !(fs::exists(out) && slurp(out).ends_with("\n")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The installer got --passive followed by check.args.
    EXPECT_EQ(slurp(out), "--passive mix-riveter://thanks\n") << flags;
  }
}

TEST_F(UpdateCheckTest, ProgramExitsWithZeroOnceTheInstallerStarted) {
  auto ready = platform::finish_update_check(check);
  ASSERT_TRUE(ready) << ready.error();
  // The ready check's own after_install_started must end the process with status 0; EXPECT_EXIT
  // runs it in a child process so the test binary survives.
  EXPECT_EXIT(ready->after_install_started(), testing::ExitedWithCode(0), "");
}

TEST(SemverTest, Order) {
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {
      {"1.2.0", "1.1.7", 1},       {"1.1.7", "1.1.7", 0},           {"1.1.10", "1.1.9", 1},
      {"2.0.0-rc.1", "2.0.0", -1}, {"2.0.0-alpha", "2.0.0-beta", -1}, {"2.0.0-rc.2", "2.0.0-rc.10", -1},
      {"1.0.0+build", "1.0.0", 0}, {"2.0.0-1", "2.0.0-alpha", -1},
  };
  // compare_semver gives 1, 0 or −1: parts compare as numbers (1.1.10 after 1.1.9), a pre-release
  // comes before its release, a numeric identifier before an alphanumeric one (2.0.0-1 before
  // 2.0.0-alpha), and build metadata is ignored.
  for (const auto& c : cases) EXPECT_EQ(platform::compare_semver(c.a, c.b), c.order) << c.a << " " << c.b;
  // Anything that is not strictly a semantic version has no order.
  for (const char* bad : {"1.2", "01.2.0", "1.02.0", "1.2.3-01", "1.2.3-rc.01", "1.2.3+", "1.2.3-", "1.2.3-a..b",
                          "1.2.3+b..1", "1.2.3-rc_1", "1.2.3+build!", "v2.0.0", "1.2.3 ", " 1.2.3", "1.2.3-\u202e1",
                          "1.2.3+\u202e", "1.2.3.4", "", "-1.2.3"})
    EXPECT_EQ(platform::compare_semver(bad, "1.1.7"), std::nullopt) << bad;
  // A number of nineteen digits is read; from twenty on (whether or not it would fit in 64 bits) the text is
  // no version rather than a number the reader cannot hold.
  EXPECT_EQ(platform::compare_semver("9999999999999999999.0.0", "1.1.7"), 1);
  EXPECT_EQ(platform::compare_semver("1.1.7", "1.9999999999999999999.0"), -1);
  for (const char* long_number : {"10000000000000000000.0.0", "1.99999999999999999999.0", "1.2.184467440737095516160"})
    EXPECT_EQ(platform::compare_semver(long_number, "1.1.7"), std::nullopt) << long_number;
  // Build metadata may have leading zeros; a pre-release may hold hyphens and a zero.
  EXPECT_EQ(platform::compare_semver("1.2.3+001.x-y", "1.2.3"), 0);
  EXPECT_EQ(platform::compare_semver("1.2.3-0.a-b", "1.2.3"), -1);
}

// Limits against a hostile update server: each refusal is one failure line, within the deadline, and no dialog.
TEST_F(UpdateCheckTest, HostileAnswersAreRefusedWithOneLine) {
  // A two-second manifest deadline keeps each trickle case short.
  check.manifest_deadline = std::chrono::seconds(2);
  // 1 << 30 bytes is 1 GiB; big_undeclared adds length: false for the case without a declared
  // length.
  Json big_declared = {{"size", 1LL << 30}};
  Json big_undeclared = {{"size", 1LL << 30}, {"length", false}};
  // One byte every quarter second: each wait for a byte is short, only the whole exchange is too long.
  Json trickle_headers = {{"trickle", "headers"}};
  Json trickle_body = {{"trickle", "body"}};
  struct Case {
    const char* what;
    std::function<void()> serve;
    const char* reason;
  } cases[] = {
      {"1 GiB manifest", [&] { server().route("/latest-linux.json", 200, "{", big_declared); },
       "is larger than 1 MiB"},
      {"1 GiB manifest, no length", [&] { server().route("/latest-linux.json", 200, "{", big_undeclared); },
       "is larger than 1 MiB"},
      {"redirect loop", [&] { server().route("/latest-linux.json", 302, "", {{"location", "/latest-linux.json"}}); },
       "redirected more than 5 times"},
      {"redirect to http",
       [&] {
         auto plain = "http" + server().url("/latest.json").substr(5);
         server().route("/latest-linux.json", 301, "", {{"location", plain}});
       },
       "is not an https URL"},
      {"headers one byte at a time", [&] { server().route("/latest-linux.json", 200, "{}", trickle_headers); },
       "took longer than 2 seconds"},
      {"body one byte at a time",
       [&] { server().route("/latest-linux.json", 200, manifest("1.2.0").dump(), trickle_body); },
       "took longer than 2 seconds"},
      {"an HTML page", [&] { server().route("/latest-linux.json", 200, "<html>Not here</html>"); },
       "not a JSON object"},
      {"a JSON array", [&] { server().route("/latest-linux.json", 200, "[1, 2]"); }, "not a JSON object"},
      {"a version that is a number",
       [&] { server().route("/latest-linux.json", 200, R"({"version": 2, "url": "x", "signature": "y"})"); },
       "has no version"},
      {"a 1 MB version that is not one",
       [&] { server().route("/latest-linux.json", 200, manifest("1.2.0-" + std::string(1000000, 'a') + "!").dump()); },
       "not a semantic version: 1.2.0-aaa"},
  };
  for (const auto& c : cases) {
    server().reset();
    app->fake_dialogs().asked.clear();
    c.serve();
    auto began = std::chrono::steady_clock::now();
    auto err = run();
    // Ten seconds leaves room above the two-second deadline while still catching a check that
    // waits on every byte.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << c.what;
    EXPECT_THAT(err, testing::StartsWith("Update check failed: ")) << c.what;
    EXPECT_THAT(err, testing::HasSubstr(c.reason)) << c.what;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
    // Under 2000 bytes even with a one-million-letter version, so server text in the line must be
    // cut.
    EXPECT_LT(err.size(), 2000u) << c.what;
    EXPECT_TRUE(app->fake_dialogs().asked.empty()) << c.what;
  }
}

// Server text in a failure line cannot break the line or reach the terminal as a control.
TEST_F(UpdateCheckTest, ServerTextInAFailureLineIsEscaped) {
  // The version holds an escape sequence, a bell and a newline followed by text imitating a second
  // failure line.
  server().route("/latest-linux.json", 200, manifest("1.2.0-\x1b]0;owned\x07\nUpdate check failed: fake").dump());
  auto err = run();
  // Both endpoint failures appear joined by "; ", and the control bytes show as \x1b, \x07 and \n
  // inside one line.
  EXPECT_EQ(err,
            "Update check failed: Could not fetch a valid release manifest from the update server: the release "
            "manifest's version is not a semantic version: 1.2.0-\\x1b]0;owned\\x07\\nUpdate check failed: fake; " +
                server().url("/latest.json") + " answered with status 404\n");
}

TEST(FailureLineTest, ControlsAreEscaped) {
  struct Case {
    std::string error, shown;
  } cases[] = {
      {"plain text, é and 日本", "plain text, é and 日本"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"tab\there", "tab\\there"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"bell\x07 del\x7f", "bell\\x07 del\\x7f"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"C1 CSI \u009b2J", "C1 CSI \\u009b2J"},
      {"line\u2028separator\u2029", "line\\u2028separator\\u2029"},
      {"bidi \u202egnp.exe \u2066x\u2069", "bidi \\u202egnp.exe \\u2066x\\u2069"},
      {"invalid \xff\xc3 bytes", "invalid \\xff\\xc3 bytes"},
      {"a backslash \\n is not a line break", "a backslash \\\\n is not a line break"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update::failure_line(c.error), "Update check failed: " + c.shown + "\n") << c.error;
}

TEST_F(UpdateCheckTest, UntrustedCertificateIsRefused) {
  check.ca_file.clear();  // the test server's certificate is trusted nowhere else
  server().route("/latest-linux.json", 200, manifest("1.2.0").dump());
  auto err = run();
  EXPECT_THAT(err, testing::StartsWith("Update check failed: "));
  EXPECT_TRUE(app->fake_dialogs().asked.empty());
}

TEST_F(UpdateCheckTest, FiveRedirectsAreFollowed) {
  // r0 to r5 is five redirects ending in 204, the most allowed; extending the chain to r6 makes
  // six and fails.
  for (int i = 0; i < 5; ++i)
    server().route("/r" + std::to_string(i), 302, "", {{"location", "/r" + std::to_string(i + 1)}});
  server().route("/r5", 204);
  EXPECT_EQ(run(server().url("/r0")), "");
  server().route("/r5", 302, "", {{"location", "/r6"}});
  server().route("/r6", 204);
  EXPECT_THAT(run(server().url("/r0")), testing::HasSubstr("redirected more than 5 times"));
}

TEST_F(UpdateCheckTest, MalformedVersionsFailWithoutADialog) {
  // Each malformed version is rejected before any dialog can open.
  for (const char* version : {"1.2.3-01", "1.2.3+", "vv2.0.0", "2.0.0-\u202e1", "2.0.0-rc..1", "02.0.0", "2.0"}) {
    app->fake_dialogs().asked.clear();
    server().route("/latest-linux.json", 200, manifest(version).dump());
    auto err = run();
    EXPECT_THAT(err, testing::StartsWith("Update check failed: ")) << version;
    EXPECT_THAT(err, testing::HasSubstr("not a semantic version")) << version;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << version;
    EXPECT_TRUE(app->fake_dialogs().asked.empty()) << version;
  }
  // A leading "v" is still read, and not shown.
  server().route("/latest-linux.json", 200, manifest("v2.0.0").dump());
  // One leading v is stripped, while "vv2.0.0" above is still refused.
  EXPECT_EQ(run(), "");
  ASSERT_EQ(app->fake_dialogs().asked.size(), 1u);
  EXPECT_THAT(app->fake_dialogs().asked[0].text, testing::StartsWith("mix-riveter 2.0.0 is available"));
}

TEST_F(UpdateCheckTest, LongNotesAreCutAndUnicodeSpaceTrimmed) {
  // Some 700 KiB of notes: the manifest is within its limit, the dialog shows a few thousand characters.
  std::string notes;
  // 150 000 × 5 bytes is 750 000 bytes, within the manifest's 1 MiB; each é is two bytes, so a
  // byte-count cut could land inside one.
  for (int i = 0; i < 150000; ++i) notes += "x\u00e9\u00e9";  // two-byte characters, so a cut could split one
  server().route("/latest-linux.json", 200, manifest("1.2.0", notes).dump());
  EXPECT_EQ(run(), "");
  ASSERT_EQ(app->fake_dialogs().asked.size(), 1u);
  const auto& text = app->fake_dialogs().asked[0].details;
  EXPECT_LT(text.size(), 10000u);
  // The cut lands on a whole character and U+2026 follows it.
  EXPECT_TRUE(text.ends_with("\u00e9\u2026")) << text.substr(text.size() - 20);
  EXPECT_TRUE(platform::utf8::is_valid(text));

  // No-break spaces and line separators around the notes are white space too.
  app->fake_dialogs().asked.clear();
  server().route("/latest-linux.json", 200, manifest("1.2.0", "\u00a0Fixes.\u2028\u00a0\u3000").dump());
  EXPECT_EQ(run(), "");
  ASSERT_EQ(app->fake_dialogs().asked.size(), 1u);
  // The trailing line separator, no-break space and ideographic space go, while the leading
  // no-break space stays, as leading white space did in ReleaseNotesAreTrimmed.
  EXPECT_EQ(app->fake_dialogs().asked[0].details, "\u00a0Fixes.");

  // A version within the manifest's limit but far longer than any version is cut the same way.
  app->fake_dialogs().asked.clear();
  const std::string build(100000, 'a');
  server().route("/latest-linux.json", 200, manifest("1.2.0+" + build).dump());
  EXPECT_EQ(run(), "");
  ASSERT_EQ(app->fake_dialogs().asked.size(), 1u);
  // The shown version keeps "1.2.0+" and 57 letters, 63 characters, then U+2026.
  EXPECT_EQ(app->fake_dialogs().asked[0].text,
            "mix-riveter 1.2.0+" + build.substr(0, 57) + "\u2026 is available (you have 1.1.7).");
}

// The override is used as the parser read it: a leading tab is dropped, not sent.
TEST_F(UpdateCheckTest, OverrideIsUsedAsParsed) {
  server().route("/override.json", 204);
  // "/o/../override.json" reaches the server as "/override.json": dot segments are resolved before
  // the request.
  EXPECT_EQ(run("\t" + server().url("/o/../override.json")), "");
  EXPECT_EQ(server().requests(), "/override.json application/json\n");
}

// A package refused while it downloads leaves nothing behind in the temporary folder and is never started.
TEST_F(UpdateCheckTest, RefusedDownloadsAreRemoved) {
  // 1 << 20 is 1 MiB, while the big package carries 2 << 20 = 2 MiB of padding.
  check.max_package_bytes = 1 << 20;
  check.package_deadline = std::chrono::seconds(2);
  auto marker = server().dir() / "big-started";
  std::string package = "#!/bin/sh\ntouch " + marker.string() + "\n#" + std::string(2 << 20, 'x') + "\n";
  auto big_signature = server().sign("big", package);
  auto small = "#!/bin/sh\ntouch " + marker.string() + "\n";
  // /slow is written and signed here and routed to trickle only inside its case.
  auto small_signature = server().sign("slow", small);
  struct Case {
    const char* what;
    std::string path, signature;
    std::function<void()> serve;
    const char* reason;
  } cases[] = {
      {"oversized", "/big", big_signature, [] {}, "the update package is larger than 1 MiB"},
      {"one byte at a time", "/slow", small_signature,
       [&] { server().route("/slow", 200, small, {{"trickle", "body"}}); },
       "the update package took longer than 2 seconds"},
  };
  // Pointing TMPDIR here lets the emptiness check see whatever a refused download left.
  auto tmp = server().dir() / "tmp";
  fs::create_directories(tmp);
  for (const auto& c : cases) {
    server().reset();
    c.serve();
    Json m = {{"version", "1.2.0"}, {"url", server().url(c.path)}, {"signature", c.signature}};
    server().route("/latest-linux.json", 200, m.dump());
    app->fake_dialogs().answers = {true};
    setenv("TMPDIR", tmp.c_str(), 1);
    auto err = run();
    // Unset again so later tests download to the default temporary folder.
    unsetenv("TMPDIR");
    EXPECT_THAT(err, testing::StartsWith("Update check failed: ")) << c.what;
    EXPECT_THAT(err, testing::HasSubstr(c.reason)) << c.what;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
    EXPECT_FALSE(fs::exists(marker)) << c.what;
    EXPECT_TRUE(fs::is_empty(tmp)) << c.what << ": the download folder is left behind";
  }
}

// The file that was checked is the file that runs: another file put at the package's name after the check is
// never started, and the signed one still is.
TEST_F(UpdateCheckTest, PackageReplacedAfterTheCheckRunsNothingElse) {
  auto signed_ran = server().dir() / "signed-ran";
  auto swapped_ran = server().dir() / "swapped-ran";
  std::string package = "#!/bin/sh\necho \"$@\" > " + signed_ran.string() + "\n";
  Json m = {{"version", "1.2.0"}, {"url", server().url("/pkg")}, {"signature", server().sign("pkg", package)}};
  server().route("/latest-linux.json", 200, m.dump());
  app->fake_dialogs().answers = {true};
  // The hook runs between the check and the start and renames a different script onto the
  // installer's name, so starting by name would run the wrong file.
  check.before_installer_start = [&](const fs::path& installer) {
    auto other = installer.parent_path() / "other";
    spill(other, "#!/bin/sh\ntouch " + swapped_ran.string() + "\n");
    fs::permissions(other, fs::perms::owner_all);
    fs::rename(other, installer);
  };
  // An empty hook keeps the process alive, so run ends in RestartCalled.
  check.after_install_started = [] {};
  EXPECT_THROW(run(), fakes::RestartCalled);
  testing::internal::GetCapturedStderr();
  // Waits up to 250 × 20 ms = 5 s for the signed script's complete line.
  for (int i = 0; i < 250 && !(fs::exists(signed_ran) && slurp(signed_ran).ends_with("\n")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(slurp(signed_ran), "--passive mix-riveter://thanks\n");
  EXPECT_FALSE(fs::exists(swapped_ran));
}

// The program ending while the package downloads (the window closed, SIGTERM: both end through exit_process)
// takes the download folder along.
TEST_F(UpdateCheckTest, EndingDuringTheDownloadLeavesNoFolder) {
  auto tmp = server().dir() / "tmp-ending";
  fs::create_directories(tmp);
  std::string package = "#!/bin/sh\nexit 0\n";
  auto signature = server().sign("slow", package);
  server().route("/slow", 200, package, {{"trickle", "body"}});
  // The install is started directly, not through run, so the EXPECT_EXIT child can end while the
  // download still trickles.
  auto ready = platform::finish_update_check(check);
  ASSERT_TRUE(ready) << ready.error();
  platform::UpdateRelease release{"1.2.0", "1.1.7", std::nullopt, server().url("/slow"), signature};
  EXPECT_EXIT(
      {
        setenv("TMPDIR", tmp.c_str(), 1);
        std::thread([&] { (void)platform::install_update(*ready, release, {}, {}); }).detach();
        // Ends once the package file is there, as the event loop's exit would at any moment.
        for (int i = 0; i < 500; ++i) {
          // Polls every 10 ms, for up to 5 s, for the installer file in any folder under tmp and
          // then exits with 0 through exit_process; status 3 means it never appeared and fails
          // EXPECT_EXIT.
          for (const auto& folder : fs::directory_iterator(tmp))
            if (fs::exists(folder.path() / "mix-riveter-installer")) platform::exit_process(0);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        platform::exit_process(3);
      },
      testing::ExitedWithCode(0), "");
  // Checked in the parent after the child ended: exit_process must have taken the download folder
  // with it.
  EXPECT_TRUE(fs::is_empty(tmp)) << "the download folder is left behind";
}

// Reads a field such as VmRSS from /proc/self/status, whose values are in kB; gives −1 when the
// field is absent.
long status_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with(field)) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// Through a gigabyte of manifest, long notes, a redirect loop and a large signed package, the process's
// resident memory stays bounded: nothing is held whole.
TEST_F(UpdateCheckTest, ResidentMemoryStaysBounded) {
  // A large package, signed prehashed; the installer exits at once and never reads its padding.
  {
    std::ofstream large(server().root() / "large", std::ios::binary);
    // The script exits after its first line, so the padding behind the # is never run.
    large << "#!/bin/sh\nexit 0\n#";
    std::string mib(1 << 20, 'x');
    // 96 × 1 MiB of padding.
    for (int i = 0; i < 96; ++i) large << mib;
    large << "\n";
  }
  auto sig = server().sign_served("large");

  std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
  long start = status_kib("VmRSS:");
  // The same manifest limits as in HostileAnswersAreRefusedWithOneLine, now watched for memory.
  server().route("/latest-linux.json", 200, "{", {{"size", 1LL << 30}, {"length", false}});
  EXPECT_THAT(run(), testing::HasSubstr("larger than 1 MiB"));
  server().route("/latest-linux.json", 302, "", {{"location", "/latest-linux.json"}});
  EXPECT_THAT(run(), testing::HasSubstr("redirected more than 5 times"));
  // 900 << 10 = 921 600 bytes of notes, within the 1 MiB manifest limit.
  server().route("/latest-linux.json", 200, manifest("1.2.0", std::string(900 << 10, 'n')).dump());
  EXPECT_EQ(run(), "");

  Json m = {{"version", "1.2.0"}, {"url", server().url("/large")}, {"signature", sig}};
  server().route("/latest-linux.json", 200, m.dump());
  app->fake_dialogs().answers = {true};
  int started = 0;
  check.after_install_started = [&] { started++; };
  EXPECT_THROW(run(), fakes::RestartCalled);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(started, 1);

  long peak = status_kib("VmHWM:");
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer keeps freed memory resident in its quarantine
  // The peak must stay under 300 MiB and grow by under 48 MiB, half the package's size, so a
  // package held whole in memory would fail.
  EXPECT_LT(peak, 300 * 1024) << "peak resident KiB";
  EXPECT_LT(peak - start, 48 * 1024) << "KiB added to " << start;
#else
  (void)peak;
  (void)start;
#endif
}

TEST(PlaceholderTest, PlainAndPercentEncoded) {
  platform::UpdateCheck c;
  c.current_version = "1.1.7";
  // Placeholders are filled whether written plainly or percent-encoded in either hex case; here
  // target is linux, arch x86_64 and bundle_type unknown.
  EXPECT_EQ(platform::fill_update_placeholders(
                "https://u/{{target}}/{{arch}}/{{current_version}}/%7B%7Bbundle_type%7D%7D/%7b%7btarget%7d%7d", c),
            "https://u/linux/x86_64/1.1.7/unknown/linux");
}

}  // namespace
