#pragma once
// Reading uv's standard error: each line becomes progress in the Startup record and goes to the run log.
#include <cstddef>
#include <cstdint>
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

// Lines of a descriptor through one 8 KiB buffer.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  enum class Outcome { Line, End, Failed };

  explicit LineReader(int fd) : fd_(fd) {}
  // The bytes up to and including the next LF, or up to the end for a last line without LF.
  Outcome next(std::string& line);

 private:
  int fd_;
  char buffer_[kBufferSize];
  std::size_t pos_ = 0, len_ = 0;
};

// The most of one line that progress looks at: one odd line must not become a detail text of megabytes.
inline constexpr std::size_t kMaxProgressLine = 4096;
// The line cut to at most kMaxProgressLine bytes, at a character boundary of valid UTF-8.
std::string_view progress_part(std::string_view line);

// Reads `fd` to its end or its first read failure; each line goes whole to the run log with one LF.
// Up to the first line that is not valid UTF-8, each line (its progress part) is also applied to Startup
// under one short lock; from that line on the log gets the lines with their invalid bytes as U+FFFD.
void read_uv_output(int fd, platform::Managed<services::Startup>& startup, std::string& run_log);

}  // namespace engine
