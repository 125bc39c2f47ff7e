#pragma once
// logs/setup.log, written as uv's lines arrive, within a size cap.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace engine {

// Keeps the head and the tail of a run's output on disk: the first `head` bytes stay as written; after them
// the file holds the most recent lines, at most 2 × `tail` bytes of them, behind a marker line once anything
// was left out. Lines go to the file as they arrive, through one descriptor; memory holds the tail only.
// Write failures are ignored (the log is for reading later; provisioning does not depend on it).
class SetupLog {
 public:
  static constexpr std::size_t kHead = 512 * 1024;
  static constexpr std::size_t kTail = 512 * 1024;
  static constexpr std::string_view kMarker = "[... uv's output is cut here; its most recent lines follow ...]\n";

  // Takes `fd` (-1: nothing is written) and closes it.
  explicit SetupLog(int fd, std::size_t head = kHead, std::size_t tail = kTail);
  ~SetupLog();
  SetupLog(const SetupLog&) = delete;
  SetupLog& operator=(const SetupLog&) = delete;

  // One line without its LF.
  void add(std::string_view line);

 private:
  void write(std::string_view bytes);
  void rewrite_tail();

  int fd_;
  std::size_t head_, tail_cap_;
  std::uint64_t written_ = 0;
  bool past_head_ = false;
  std::string tail_;  // what the file holds after the head (and the marker)
};

// The last `count` lines seen, for the failure text.
class LastLines {
 public:
  explicit LastLines(std::size_t count = 12) : count_(count) {}
  void add(std::string_view line);
  // Joined by LF, with none after the last.
  std::string text() const;

 private:
  std::size_t count_;
  std::deque<std::string> lines_;
};

}  // namespace engine
