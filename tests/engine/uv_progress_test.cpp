/*
 * Tests how uv's output becomes startup progress. parse_uv_size turns uv's size text into bytes,
 * and apply_uv_line updates a Startup record from one line, moving its step forward and filling
 * downloads, detail and setup. LineReader splits a stream into bounded lines, and read_uv_output
 * passes each line to the log callback and to apply_uv_line. at_check builds the record as it
 * stands at step "check", and read_bytes pushes bytes through a pipe to return the final record
 * and log.
 */
#include "engine/uv_progress.h"

#include "services/white_space.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

using services::Clock;
using services::DownloadEntry;
using services::FolderPrompt;
using services::set_step;
using services::Startup;

using namespace std::chrono_literals;

// Only binary units count, the unit must end the text, and fractions are cut off. For example,
// 19.8 × 1048576 = 20761804.8, which gives 20761804, and 0.999 B gives 0. Negative, NaN and
// malformed text give 0, while overlarge values saturate at the uint64 maximum.
TEST(ParseUvSize, Table) {
  struct Case {
    std::string text;
    std::uint64_t bytes;
  };
  const std::vector<Case> cases = {
      {"19.8MiB", 20761804},
      {"2.3GiB", 2469606195},
      {"1.5 KiB", 1536},
      {"  3 KiB ", 0},  // the unit must end the text
      {"512B", 512},
      {"512 B", 512},
      {"1.2 MB", 0},  // powers of ten are not recognised
      {"1 kB", 0},
      {"12", 0},
      {"", 0},
      {"-1 KiB", 0},
      {"-0 B", 0},
      {"+2 KiB", 2048},
      {"1e30 GiB", std::numeric_limits<std::uint64_t>::max()},
      {"1e400 B", std::numeric_limits<std::uint64_t>::max()},
      {"inf MiB", std::numeric_limits<std::uint64_t>::max()},
      {"INFINITY B", std::numeric_limits<std::uint64_t>::max()},
      {"-inf B", 0},
      {"NaN KiB", 0},
      {".5KiB", 512},
      {"1.KiB", 1024},
      {"2.5e1 B", 25},
      {"0.999 B", 0},
      {". KiB", 0},
      {"1e KiB", 0},
      {"0x10 B", 0},
      {"nan(1) B", 0},
      {"1,5 KiB", 0},
      {"18446744073709551615 B", std::numeric_limits<std::uint64_t>::max()},  // the double is 2^64
      {"1\u00a0MiB", 1048576},  // no-break space is white space
      {"3 GiB", 3221225472},
  };
  // The streamed text names the failing case, since the table shares one EXPECT.
  for (const auto& c : cases) EXPECT_EQ(parse_uv_size(c.text), c.bytes) << c.text;
}

TEST(ParseUvSize, IgnoresTheLocaleDecimalComma) {
  // The toolkit may switch to the user's locale; uv's point stays a point.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // setlocale's returned string may be overwritten by the next call, so it is copied before the
  // locale changes.
  std::string saved = old ? old : "C";
  // When the locale is not installed, setlocale returns null and the check is skipped.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(parse_uv_size("1.5 KiB"), 1536u);
    // Restoring the old locale keeps later tests from running under a decimal comma.
    setlocale(LC_NUMERIC, saved.c_str());
  }
}

TEST(TrimWhiteSpace, UnicodeWhiteSpace) {
  using services::trim_white_space;
  EXPECT_EQ(trim_white_space(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(trim_white_space("\u3000\u2028x\u00a0\u205f"), "x");
  EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  // The bytes of a non-ASCII letter are not white space and must not be trimmed.
  EXPECT_EQ(trim_white_space("é"), "é");
}

// A record at step check, fresh launch, as run_startup leaves it.
Startup at_check(bool fresh = true) {
  Startup s;
  s.fresh = fresh;
  // From an empty step, this sets step_started to the zero time and leaves took empty.
  set_step(s, "check", Clock::time_point{});
  return s;
}

// Two seconds after at_check's start, so the first step change records check as taking 2s.
const Clock::time_point kLater = Clock::time_point{} + 2s;

TEST(ApplyUvLine, PythonDownload) {
  auto s = at_check(true);
  // The cpython name moves the step to python and fills s.python rather than downloads. 2.3 is not
  // involved here: 19.8MiB gives 20761804 bytes, and setup takes its value from fresh.
  apply_uv_line(s, "Downloading cpython-3.12.4-windows-x86_64-none (19.8MiB)", kLater);
  EXPECT_EQ(s.step, "python");
  ASSERT_TRUE(s.python);
  EXPECT_EQ(*s.python, (services::DownloadEntry{"cpython-3.12.4-windows-x86_64-none", 20761804, false}));
  EXPECT_EQ(s.setup, std::optional<bool>(true));
  EXPECT_TRUE(s.downloads.empty());
  ASSERT_EQ(s.took.size(), 1u);
  EXPECT_EQ(s.took[0], std::make_pair(std::string("check"), Clock::duration(2s)));

  // Downloaded marks the entry done but does not change the step.
  apply_uv_line(s, "Downloaded cpython-3.12.4-windows-x86_64-none", kLater);
  EXPECT_TRUE(s.python->done);
  EXPECT_EQ(s.step, "python");
}

TEST(ApplyUvLine, PackageDownloads) {
  auto s = at_check(false);
  apply_uv_line(s, "Downloading torch (2.3GiB)", kLater);
  // Without a size, the entry's bytes is 0.
  apply_uv_line(s, "Downloading numpy", kLater);
  // The name ends at the last " (", and the size still reads as 1536 despite the doubled closing
  // bracket.
  apply_uv_line(s, "Downloading a (b) (1.5 KiB))", kLater);
  EXPECT_EQ(s.step, "download");
  EXPECT_EQ(s.setup, std::optional<bool>(false));  // a copy of fresh
  EXPECT_EQ(s.downloads, (std::vector<services::DownloadEntry>{
                             {"torch", 2469606195, false}, {"numpy", 0, false}, {"a (b)", 1536, false}}));
  EXPECT_FALSE(s.python);
}

TEST(ApplyUvLine, PythonAfterDownloadKeepsTheStep) {
  auto s = at_check();
  apply_uv_line(s, "Downloading torch (2.3GiB)", kLater);
  auto started = s.step_started;
  // The step only moves forward, so the later python download neither changes the step nor resets
  // step_started.
  apply_uv_line(s, "Downloading cpython-3.12.4-linux (19.8MiB)", kLater + 1s);
  EXPECT_EQ(s.step, "download");
  EXPECT_EQ(s.step_started, started);
  ASSERT_TRUE(s.python);
  EXPECT_EQ(s.python->name, "cpython-3.12.4-linux");
}

TEST(ApplyUvLine, RepeatedNamesMarkTheFirstEntry) {
  auto s = at_check();
  // The duplicate name adds a second entry rather than merging with the first.
  for (int i = 0; i < 2; ++i) apply_uv_line(s, "Downloading torch (2.3GiB)", kLater);
  // Each Downloaded marks the first matching entry, so both lines mark downloads[0] and
  // downloads[1] stays undone.
  for (int i = 0; i < 2; ++i) apply_uv_line(s, "Downloaded torch", kLater);
  ASSERT_EQ(s.downloads.size(), 2u);
  EXPECT_TRUE(s.downloads[0].done);
  EXPECT_FALSE(s.downloads[1].done);
  apply_uv_line(s, "Downloaded nothing-like-it", kLater);
  EXPECT_FALSE(s.downloads[1].done);
}

TEST(ApplyUvLine, PythonNameWinsOverAPackageOfTheSameName) {
  auto s = at_check();
  apply_uv_line(s, "Downloading cpython-3.12 (1 MiB)", kLater);
  apply_uv_line(s, "Downloading pkg (1 MiB)", kLater);
  // A package with the python name is pushed directly; Downloaded then matches the python entry
  // first.
  s.downloads.push_back({"cpython-3.12", 1, false});
  apply_uv_line(s, "Downloaded cpython-3.12", kLater);
  EXPECT_TRUE(s.python->done);
  EXPECT_FALSE(s.downloads.back().done);
}

TEST(ApplyUvLine, DetailAndIgnoredLines) {
  struct Case {
    std::string line;
    std::string detail;  // the detail after the line, starting from "before"
  };
  // Prepared and Installed lines rewrite the detail. Uninstalled, Bytecode, empty and +/- lines
  // leave it unchanged. Any other line, including a bare "Downloading" with no name, becomes the
  // detail as written.
  const std::vector<Case> cases = {
      {"Prepared 57 packages in 1.23s", "Installing 57 packages"},
      {"Prepared 3 packages", "Installing 3 packages"},
      {"Installed 57 packages in 840ms", "Compiling the Python files"},
      {"Uninstalled 2 packages in 5ms", "before"},
      {"Bytecode compiled 1432 files in 2.1s", "before"},
      {"", "before"},
      {"+ numpy==2.0.0", "before"},
      {"- numpy==1.26.4", "before"},
      {"Resolved 42 packages in 3ms", "Resolved 42 packages in 3ms"},
      {"downloading lower case", "downloading lower case"},
      {"Downloading", "Downloading"},
      {"Installed", "Installed"},
      {"warning: something", "warning: something"},
  };
  for (const auto& c : cases) {
    auto s = at_check();
    s.detail = "before";
    apply_uv_line(s, c.line, kLater);
    EXPECT_EQ(s.detail, c.detail) << c.line;
    EXPECT_TRUE(s.downloads.empty()) << c.line;
  }
}

TEST(ApplyUvLine, PreparedMovesToInstallAndSettlesSetup) {
  auto s = at_check(true);
  // Prepared moves the step to install and settles setup from fresh, which is true here.
  apply_uv_line(s, "Prepared 57 packages in 1.23s", kLater);
  EXPECT_EQ(s.step, "install");
  EXPECT_EQ(s.setup, std::optional<bool>(true));
  apply_uv_line(s, "Installed 57 packages in 840ms", kLater);
  EXPECT_EQ(s.step, "install");

  // setup keeps its first value, also when fresh would say otherwise later.
  s.fresh = false;
  // A download after install adds an entry but leaves the step at install. setup keeps its first
  // value even though fresh is now false.
  apply_uv_line(s, "Downloading late (1 B)", kLater);
  EXPECT_EQ(s.setup, std::optional<bool>(true));
  EXPECT_EQ(s.step, "install");
  EXPECT_EQ(s.downloads.size(), 1u);
}

TEST(ApplyUvLine, NothingReportedLeavesSetupUnset) {
  auto s = at_check();
  // None of these lines is a download or a Prepared line, so setup stays unset and the step stays
  // at check, even though the detail changes.
  for (auto line : {"Resolved 42 packages in 3ms", "Audited 42 packages in 1ms", "Installed 1 package"})
    apply_uv_line(s, line, kLater);
  EXPECT_FALSE(s.setup);
  EXPECT_EQ(s.step, "check");
}

// Feeds bytes through a pipe into the reading loop.
struct Run {
  Startup record;
  std::string log;
};
// Fills a pipe from a writer thread and runs read_uv_output on it, returning the record and the
// log text.
Run read_bytes(const std::string& bytes, bool fresh = true) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The writes run on their own thread because a pipe holds a limited amount. Writing 10 MB on the
  // reading thread would block before any reading started.
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // write may accept only part of the buffer, so the loop resumes at the offset it has
      // reached.
      ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Closing the write end gives the reader end-of-file, which ends read_uv_output.
    close(fds[1]);
  });
  platform::Managed<services::Startup> managed(at_check(fresh));
  Run run;
  LineReader reader(fds[0]);
  // The callback receives lines without their terminators, so an LF is appended to each one.
  read_uv_output(reader, managed, [&](std::string_view line) { run.log.append(line).push_back('\n'); });
  writer.join();
  close(fds[0]);
  run.record = *managed.lock();
  return run;
}

TEST(ReadUvOutput, LinesAreAppliedAndLogged) {
  auto run = read_bytes(
      "Resolved 42 packages in 3ms\r\n"
      " + numpy==2.0.0\n"
      "   \n"
      "\n"
      "Downloading torch (2.3GiB)\n"
      "Prepared 1 package in 2s");  // last line without LF
  // A CRLF ending becomes LF, blank and whitespace-only lines are kept, and a final line without
  // LF is still delivered.
  EXPECT_EQ(run.log,
            "Resolved 42 packages in 3ms\n"
            " + numpy==2.0.0\n"
            "   \n"
            "\n"
            "Downloading torch (2.3GiB)\n"
            "Prepared 1 package in 2s\n");
  EXPECT_EQ(run.record.step, "install");
  EXPECT_EQ(run.record.detail, "Installing 1 package");
  EXPECT_EQ(run.record.downloads.size(), 1u);
}

// Progress stops at the first line that is not UTF-8; the output is still read to its end, and the log
// keeps that line and the rest, each byte that is not UTF-8 as U+FFFD.
TEST(ReadUvOutput, ProgressStopsAtTheFirstLineThatIsNotUtf8ButTheLogGoesOn) {
  auto run = read_bytes("Resolved 1 package\nbad \xff line\r\nDownloading torch (1 GiB)\nlast \xc3 one");
  EXPECT_EQ(run.log,
            "Resolved 1 package\nbad \xEF\xBF\xBD line\nDownloading torch (1 GiB)\nlast \xEF\xBF\xBD one\n");
  // The detail stops at the last line before the invalid one, so the torch download that follows
  // is never applied.
  EXPECT_EQ(run.record.detail, "Resolved 1 package");
  EXPECT_TRUE(run.record.downloads.empty());
}

// One huge line (10 MB, a case found by feeding the shell) becomes at most kMaxProgressLine bytes of
// progress and at most kMaxLine bytes of log, each cut at a character boundary; the next line is whole.
TEST(ReadUvOutput, LongLinesAreCut) {
  const std::string huge = "Resolving " + std::string(10'000'000, 'x');
  auto run = read_bytes(huge + "\nResolved 1 package\n");
  EXPECT_EQ(run.record.detail, "Resolved 1 package");
  // The rest of the huge line is dropped, and the next line arrives whole.
  EXPECT_EQ(run.log, huge.substr(0, LineReader::kMaxLine) + "\nResolved 1 package\n");
  EXPECT_EQ(read_bytes(huge).record.detail, huge.substr(0, kMaxProgressLine));

  const std::string name(kMaxProgressLine, 'n');
  auto download = read_bytes("Downloading " + name + " (1 KiB)\n");
  ASSERT_EQ(download.record.downloads.size(), 1u);
  // "Downloading " is 12 bytes, so once the line is cut at kMaxProgressLine, the name keeps
  // kMaxProgressLine - 12 bytes.
  EXPECT_EQ(download.record.downloads[0].name, name.substr(0, kMaxProgressLine - 12));
  EXPECT_EQ(download.record.downloads[0].bytes, 0u);  // the size fell past the cut
}

// The euro sign takes three bytes. If it would cross kMaxProgressLine, the cut falls just before
// it. If max - 3 'a's precede it, it fits exactly and the result is kMaxProgressLine bytes.
TEST(ProgressPart, CutsAtACharacterBoundary) {
  const std::string euro = "\u20ac";  // three bytes
  struct Case {
    std::string line;
    std::size_t want;
  } cases[] = {
      {"", 0},
      {std::string(kMaxProgressLine, 'a'), kMaxProgressLine},
      {std::string(kMaxProgressLine + 1, 'a'), kMaxProgressLine},
      {std::string(kMaxProgressLine - 1, 'a') + euro, kMaxProgressLine - 1},
      {std::string(kMaxProgressLine - 2, 'a') + euro, kMaxProgressLine - 2},
      {std::string(kMaxProgressLine - 3, 'a') + euro, kMaxProgressLine},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_part(c.line).size(), c.want) << c.line.size();
}

// Lines are cut at kMaxLine bytes, at a character boundary, whatever the buffer's edges; without line breaks
// at all the output still comes as lines of that bound.
TEST(LineReader, CutsLongLines) {
  const std::size_t max = LineReader::kMaxLine;
  const std::string euro = "\u20ac";  // three bytes
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {std::string(max - 1, 'a') + "\nb", {std::string(max - 1, 'a') + "\n", "b"}},
      {std::string(max, 'a') + "\nb\n", {std::string(max, 'a'), "b\n"}},
      {std::string(max + 5, 'a') + "\nb\n", {std::string(max, 'a'), "b\n"}},
      {std::string(max - 1, 'a') + euro + "\nb\n", {std::string(max - 1, 'a'), "b\n"}},
      {std::string(3 * max, 'a'), {std::string(max, 'a')}},
  };
  for (const auto& c : cases) {
    std::string_view left = c.bytes;
    // The read function copies what is left into the buffer and returns the count; 0 means end of
    // stream.
    LineReader reader([&](char* buffer, std::size_t size) -> long {
      std::size_t n = std::min(size, left.size());
      std::copy_n(left.data(), n, buffer);
      left.remove_prefix(n);
      return static_cast<long>(n);
    });
    std::vector<std::string> got;
    std::string line;
    while (reader.next(line) == LineReader::Outcome::Line) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.bytes.size();
  }
}

TEST(ReadUvOutput, LinesLongerThanTheBuffer) {
  // Each line is longer than one buffer, so it spans several reads. The log still gets it whole,
  // while progress is cut.
  std::string longname(LineReader::kBufferSize + 4000, 'x');
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += "Downloading " + longname + std::to_string(i) + " (1 KiB)\n";
  auto run = read_bytes(bytes);
  ASSERT_EQ(run.record.downloads.size(), 3u);
  EXPECT_EQ(run.record.downloads[2].name, longname.substr(0, kMaxProgressLine - 12));  // progress is cut
  EXPECT_EQ(run.log, bytes);
}

TEST(ReadUvOutput, CrOnlyBeforeTheLf) {
  auto run = read_bytes("a\r\r\nb\rc\n\r");
  // A CR is dropped only when it directly precedes an LF. "a\r\r\n" keeps one CR, "b\rc" keeps its
  // CR, and a trailing lone "\r" becomes a line of its own.
  EXPECT_EQ(run.log, "a\r\nb\rc\n\r\n");
}

TEST(ReadUvOutput, EmptyStream) {
  auto run = read_bytes("");
  EXPECT_EQ(run.log, "");
  // With no lines at all, the record stays at check.
  EXPECT_EQ(run.record.step, "check");
}

TEST(ReadUvOutput, ReadFailureEndsReading) {
  std::string log;
  platform::Managed<services::Startup> managed(at_check());
  // A read on descriptor -1 fails, which ends reading without a single line being logged.
  LineReader reader(-1);
  read_uv_output(reader, managed, [&](std::string_view line) { log.append(line); });
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace engine
