/*
 * Turns uv's standard error into start-up progress. LineReader pulls bytes from its source into
 * one buffer and hands out lines capped at kMaxLine. read_uv_output strips each line's ending and
 * checks it for UTF-8. It then applies a trimmed, size-capped part of the line to the locked
 * Startup record through apply_uv_line, which picks a case by the line's prefix. A "Downloaded"
 * line only marks an entry that an earlier "Downloading" line with the same name created.
 */
#include "engine/uv_progress.h"

#include <errno.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/number.h"
#include "platform/utf8.h"
#include "services/white_space.h"

namespace engine {

namespace {

constexpr std::string_view kDownloading = "Downloading ";
constexpr std::string_view kDownloaded = "Downloaded ";
constexpr std::string_view kPrepared = "Prepared ";

// Casting a double at or above 2^64 to uint64 is undefined, so such values saturate; NaN, zero and
// negatives give 0. For example, 19.8 MiB is 20761804.8, which becomes 20761804.
std::uint64_t to_byte_count(double v) {
  constexpr double two_to_64 = 18446744073709551616.0;
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= two_to_64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// The clock is read only when the step may change.
void step_to(services::Startup& s, const char* name, std::optional<services::Clock::time_point> now) {
  set_step(s, name, now ? *now : services::Clock::now());
}

// Only the first download or "Prepared" line decides setup, from fresh; later lines keep that
// value.
void settle_setup(services::Startup& s) {
  if (!s.setup) s.setup = s.fresh;
}

void download_announced(services::Startup& s, std::string_view rest, std::optional<services::Clock::time_point> now) {
  std::string_view name = rest;
  std::uint64_t bytes = 0;
  // "cpython-3.12 (19.8MiB)" splits into the name "cpython-3.12" and the size "19.8MiB". Without "
  // (" the whole rest is the name, with 0 bytes.
  if (auto at = rest.rfind(" ("); at != std::string_view::npos) {
    name = rest.substr(0, at);
    std::string_view size = rest.substr(at + 2);
    while (!size.empty() && size.back() == ')') size.remove_suffix(1);
    bytes = parse_uv_size(size);
  }
  settle_setup(s);
  if (name.starts_with("cpython-")) {
    step_to(s, "python", now);
    // Python has one slot, replaced by each announcement; other names are appended, duplicates
    // included.
    s.python = services::DownloadEntry{std::string(name), bytes, false};
  } else {
    step_to(s, "download", now);
    s.downloads.push_back(services::DownloadEntry{std::string(name), bytes, false});
  }
}

// Matches the exact name, first against python and then against the first equal download; unknown
// names are ignored.
void download_finished(services::Startup& s, std::string_view rest) {
  if (s.python && s.python->name == rest) {
    s.python->done = true;
    return;
  }
  for (auto& d : s.downloads) {
    if (d.name == rest) {
      d.done = true;
      return;
    }
  }
}

}  // namespace

std::uint64_t parse_uv_size(std::string_view size_text) {
  struct Unit {
    std::string_view name;
    double multiplier;
  };
  // "B" ends every unit, so it is tried last. For "1.5 KiB", trimming leaves "1.5", which gives
  // 1536. A number that does not read falls through to later units, then to 0.
  static constexpr std::array<Unit, 4> kUnits = {
      Unit{"GiB", 1073741824.0}, Unit{"MiB", 1048576.0}, Unit{"KiB", 1024.0}, Unit{"B", 1.0}};
  for (const auto& unit : kUnits) {
    if (!size_text.ends_with(unit.name)) continue;
    auto number = services::trim_white_space(size_text.substr(0, size_text.size() - unit.name.size()));
    auto value = platform::read_decimal(number);
    if (!value) continue;
    return to_byte_count(*value * unit.multiplier);
  }
  return 0;
}

void apply_uv_line(services::Startup& s, std::string_view t, std::optional<services::Clock::time_point> now) {
  if (t.starts_with(kDownloading)) {
    download_announced(s, t.substr(kDownloading.size()), now);
  } else if (t.starts_with(kDownloaded)) {
    download_finished(s, t.substr(kDownloaded.size()));
  } else if (t.starts_with(kPrepared)) {
    settle_setup(s);
    step_to(s, "install", now);
    auto what = t.substr(kPrepared.size());
    // Without " in ", find gives npos and the whole text is kept.
    what = what.substr(0, what.find(" in "));
    s.detail.assign("Installing ").append(what);
  } else if (t.starts_with("Installed ")) {
    s.detail = "Compiling the Python files";
  } else if (t.starts_with("Uninstalled ") || t.starts_with("Bytecode compiled ") || t.empty() || t.front() == '+' ||
             t.front() == '-') {
    // Nothing to show: the run log keeps them.
  } else {
    s.detail.assign(t);
  }
}

LineReader::LineReader(int fd)
    : source_([fd](char* buffer, std::size_t size) -> long { return ::read(fd, buffer, size); }) {}

bool LineReader::fill() {
  for (;;) {
    long n = source_(buffer_, sizeof buffer_);
    // Reads interrupted by a signal are retried. 0 means the end, and any other negative count
    // records a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = n < 0;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return true;
  }
}

LineReader::Outcome LineReader::next(std::string& line) {
  line.clear();
  bool cut = false;  // the line is full: skip to its LF
  for (;;) {
    if (pos_ == len_ && !fill()) {
      if (failed_) return Outcome::Failed;
      // A last line without LF comes back as Line, and the following call gives End. On a failure,
      // a partial line is dropped.
      return line.empty() ? Outcome::End : Outcome::Line;
    }
    const char* start = buffer_ + pos_;
    const void* lf = std::memchr(start, '\n', len_ - pos_);
    // take includes the LF. After a cut, the bytes up to the LF are consumed but never appended.
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : len_ - pos_;
    if (!cut) {
      line.append(start, take);
      if (line.size() > kMaxLine) {
        line.resize(progress_part(line, kMaxLine).size());
        cut = true;
      }
    }
    pos_ += take;
    if (lf) return Outcome::Line;
  }
}

std::string_view progress_part(std::string_view line, std::size_t limit) {
  return platform::utf8::cut_at_boundary(line, limit);
}

void read_uv_output(LineReader& reader, platform::Managed<services::Startup>& startup, const LineSink& log) {
  std::string line;
  bool progress = true;
  while (reader.next(line) == LineReader::Outcome::Line) {
    // Progress ends at the first line that is not UTF-8, but the output is still read to its end: a uv
    // whose pipe closed early would die of it, and its exit status is what counts.
    if (progress && !platform::utf8::is_valid(line)) progress = false;
    // Only LF and a CR just before it are removed; a cut line has neither.
    if (line.ends_with('\n')) {
      line.pop_back();
      if (line.ends_with('\r')) line.pop_back();
    }
    if (progress) {
      {
        // The lock covers only apply_uv_line; log runs after it is released.
        auto s = startup.lock();
        apply_uv_line(*s, services::trim_white_space(progress_part(line)));
      }
      log(line);
    } else {
      log(platform::utf8::replace_invalid(line));
    }
  }
}

}  // namespace engine
