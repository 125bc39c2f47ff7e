/*
 * Tests the startup progress record as JSON: startup_progress_json builds the document from a
 * Startup record and a time, write_startup_progress writes the same document straight into a
 * string, and startup_progress_text reads the record the app manages. The tests pin every key,
 * their byte order at every depth, how durations become whole milliseconds, and that the written
 * text equals what the JSON library prints for the document, byte for byte, whatever the strings
 * hold.
 */
#include "shell/startup_progress.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/fake_app.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using services::Clock;
using services::Startup;

// A fixed moment far past the clock's epoch; the first test checks that a record with nothing set
// still reports 0 ms at this time.
const Clock::time_point t0 = Clock::time_point{} + 1000h;

TEST(StartupProgress, RecordAsRegistered) {
  // Every key is present even for an empty record: strings empty, python, setup and error null,
  // downloads an empty array and took_ms an empty object.
  EXPECT_EQ(startup_progress_json(Startup{}, t0).dump(),
            R"({"detail":"","downloads":[],"elapsed_ms":0,"error":null,"gpu":false,"python":null,)"
            R"("received":0,"setup":null,"step":"","step_ms":0,"took_ms":{}})");
}

TEST(StartupProgress, JustEnteredCheckReadAfterOneAndAHalfSeconds) {
  Startup s;
  s.started = t0;
  services::set_step(s, "check", t0);
  EXPECT_EQ(startup_progress_json(s, t0 + 1500ms).dump(),
            R"({"detail":"","downloads":[],"elapsed_ms":1500,"error":null,"gpu":false,"python":null,)"
            R"("received":0,"setup":null,"step":"check","step_ms":1500,"took_ms":{}})");
}

TEST(StartupProgress, WholeMillisecondsAreCutNotRounded) {
  struct Case {
    Clock::duration d;
    std::uint64_t ms;
  };
  // Durations are cut to whole milliseconds: 4 s + 999 999 ns is 4000.999999 ms and gives 4000, 4
  // s + 1 ms gives 4001, and −5 ms is held at 0 rather than wrapping in the unsigned field.
  for (auto c : {Case{4s + 999'999ns, 4000}, Case{4s + 1'000'000ns, 4001}, Case{1999'999'900ns, 1999},
                 Case{0ns, 0}, Case{-5ms, 0}}) {
    Startup s;
    s.started = t0;
    s.step_started = t0;
    s.step = "python";
    s.took = {{"check", c.d}};
    auto j = startup_progress_json(s, t0 + c.d);
    EXPECT_EQ(j["took_ms"]["check"], c.ms) << c.d.count();
    EXPECT_EQ(j["step_ms"], c.ms) << c.d.count();
    EXPECT_EQ(j["elapsed_ms"], c.ms) << c.d.count();
  }
}

TEST(StartupProgress, FullRecordKeysInByteOrderAtEveryDepth) {
  Startup s;
  s.started = t0;
  services::set_step(s, "check", t0);
  services::set_step(s, "python", t0 + 10ms);
  // Each set_step closes the previous step: took_ms gets check 10 − 0, python 30 − 10 = 20 and
  // download 60 − 30 = 30, while the current step install has run 100 − 60 = 40 ms.
  services::set_step(s, "download", t0 + 30ms);
  services::set_step(s, "install", t0 + 60ms);
  s.python = services::DownloadEntry{"cpython-3.12", 20761804, false};
  s.downloads = {{"b", 2, true}, {"a", 1, false}, {"c", 3, false}};
  // The largest 64-bit unsigned value must come out exactly, not through a double.
  s.received = 18446744073709551615ull;
  s.gpu = true;
  s.setup = false;
  s.detail = "Installing 3 packages \"quoted\"";
  s.error = "Setting up failed:\n\nline";
  EXPECT_EQ(startup_progress_json(s, t0 + 100ms).dump(),
            R"({"detail":"Installing 3 packages \"quoted\"",)"
            R"("downloads":[{"bytes":2,"done":true,"name":"b"},{"bytes":1,"done":false,"name":"a"},)"
            R"({"bytes":3,"done":false,"name":"c"}],"elapsed_ms":100,"error":"Setting up failed:\n\nline",)"
            R"("gpu":true,"python":{"bytes":20761804,"done":false,"name":"cpython-3.12"},)"
            R"("received":18446744073709551615,"setup":false,"step":"install","step_ms":40,)"
            R"("took_ms":{"check":10,"download":30,"python":20}})");
}

// The text the command sends must be what the bridge would write for the document, byte for byte.
std::string bridge_text(const platform::Json& j) {
  // Compact output, non-ASCII left as it is, and invalid UTF-8 replaced instead of throwing.
  return j.dump(-1, ' ', false, platform::Json::error_handler_t::replace);
}

std::string reply_text(const Startup& s, Clock::time_point now) {
  std::string out;
  // The writer appends into out rather than returning a document.
  write_startup_progress(out, s, now);
  return out;
}

TEST(StartupProgress, TextIsTheDocumentByteForByte) {
  const std::string tricky[] = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      "nul \0 bell \a bs \b tab \t lf \n vt \v ff \f cr \r esc \x1b us \x1f del \x7f"s,
      "Größe 1,5 GB … 🎵",
      "bad \xff \xc0\xaf overlong, surrogate \xed\xa0\x80, cut \xe2\x82",
      "past U+10FFFF \xf4\x90\x80\x80, lone continuation \x80\xbf, end \xf0\x9f\x8e",
      std::string(300, '\x01'),  // every byte escaped at its longest
  };
  Startup base;
  base.started = t0;
  services::set_step(base, "check", t0);
  services::set_step(base, "python", t0 + 1s);
  services::set_step(base, "download", t0 + 3s);
  base.python = services::DownloadEntry{"cpython", 20761804, true};
  base.setup = true;
  base.received = 123;
  for (const auto& text : tricky) {
    Startup s = base;
    s.detail = text;
    s.error = text;
    s.step = text;
    s.python->name = text;
    s.downloads = {{text, 1, false}, {"b", 2, true}};
    s.took.emplace_back(text, 5ms);  // an odd name sorts like any other key
    // Every string field carries the same text, so a difference in escaping anywhere shows in this
    // comparison.
    EXPECT_EQ(reply_text(s, t0 + 4s), bridge_text(startup_progress_json(s, t0 + 4s))) << text;
  }
  // The empty record and the base record without tricky text must match as well.
  for (const Startup& s : {Startup{}, base}) EXPECT_EQ(reply_text(s, t0), bridge_text(startup_progress_json(s, t0)));
}

TEST(StartupProgress, StepTimesInByteOrderTheLaterOfEqualNamesCounting) {
  Startup s;
  // "python" appears twice and the later 7 ms counts; keys sort by byte value, so capital "Zeta"
  // precedes "check".
  s.took = {{"python", 2ms}, {"check", 1ms}, {"python", 7ms}, {"Zeta", 3ms}, {"download", 4ms}};
  const std::string text = reply_text(s, t0);
  EXPECT_NE(text.find(R"("took_ms":{"Zeta":3,"check":1,"download":4,"python":7}})"), std::string::npos) << text;
  EXPECT_EQ(text, bridge_text(startup_progress_json(s, t0)));
}

TEST(StartupProgress, ReadsTheManagedRecord) {
  fakes::FakeApp app;
  Startup s;
  s.step = "engine";
  s.error = "boom";
  app.states().manage<Startup>(s);
  auto j = platform::Json::parse(startup_progress_text(app));
  EXPECT_EQ(j["step"], "engine");
  EXPECT_EQ(j["error"], "boom");
  // Eleven keys, as in the full record; step and error show the managed copy was read.
  EXPECT_EQ(j.size(), 11u);
}

}  // namespace
}  // namespace shell
