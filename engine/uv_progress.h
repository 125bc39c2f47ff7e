#pragma once
// Reading uv's standard error: each line becomes progress in the Startup record and goes to the run log.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/state.h"
#include "services/startup_state.h"

namespace engine {

// The size text of a "Downloading " line ("19.8MiB", "1.5 KiB") as bytes; 0 when it does not read.
std::uint64_t parse_uv_size(std::string_view size_text);

// Applies one line, already trimmed, to the locked record.
// `now` is for tests; by default the clock is read when the step changes.
void apply_uv_line(services::Startup& s, std::string_view line,
                   std::optional<services::Clock::time_point> now = std::nullopt);

// Lines from a source of bytes through one 8 KiB buffer. A line is never longer than kMaxLine: the rest of a
// longer one, up to its LF, is skipped, so memory stays flat whatever comes, with line breaks or without.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  static constexpr std::size_t kMaxLine = 16384;
  enum class Outcome { Line, End, Failed };
  // Like read(2): bytes read, 0 at the end, -1 on a failure.
  using Source = std::function<long(char*, std::size_t)>;

  explicit LineReader(Source source) : source_(std::move(source)) {}
  explicit LineReader(int fd);
  // The bytes up to and including the next LF, or up to the end for a last line without LF; a longer line is
  // cut at a character boundary (when it is UTF-8) and has no LF.
  Outcome next(std::string& line);

 private:
  bool fill();  // false at the end or on a failure (failed_ tells)
  Source source_;
  char buffer_[kBufferSize];
  std::size_t pos_ = 0, len_ = 0;
  bool failed_ = false;
};

// The most of one line that progress looks at: one odd line must not become a detail text of megabytes.
inline constexpr std::size_t kMaxProgressLine = 4096;
// The line cut to at most `limit` bytes, at a character boundary of valid UTF-8.
std::string_view progress_part(std::string_view line, std::size_t limit = kMaxProgressLine);

// Receives each line read, without its line ending.
using LineSink = std::function<void(std::string_view)>;

// Reads to the end of the source or its first read failure; each line goes to `log`.
// Up to the first line that is not valid UTF-8, each line (its progress part) is also applied to Startup
// under one short lock; from that line on `log` gets the lines with their invalid bytes as U+FFFD.
void read_uv_output(LineReader& reader, platform::Managed<services::Startup>& startup, const LineSink& log);

}  // namespace engine
