#include "engine/setup_log.h"

#include <unistd.h>

#include "platform/fs.h"

namespace engine {

SetupLog::SetupLog(int fd, std::size_t head, std::size_t tail) : fd_(fd), head_(head), tail_cap_(tail) {}

SetupLog::~SetupLog() {
  if (fd_ >= 0) ::close(fd_);
}

void SetupLog::write(std::string_view bytes) {
  if (fd_ >= 0) (void)platform::write_all(fd_, bytes);  // a log that cannot be written loses the line only
}

void SetupLog::add(std::string_view line) {
  std::string entry;
  entry.reserve(line.size() + 1);
  entry.append(line).push_back('\n');
  if (!past_head_) {
    write(entry);
    written_ += entry.size();
    past_head_ = written_ >= head_;
    return;
  }
  write(entry);
  tail_ += entry;
  if (tail_.size() > 2 * tail_cap_) rewrite_tail();
}

// Keeps the last tail_cap_ bytes of the tail, from a line's start, and writes the file's part after the head
// again: the marker, then those lines.
void SetupLog::rewrite_tail() {
  auto from = tail_.find('\n', tail_.size() - tail_cap_ - 1);
  tail_.erase(0, from == std::string::npos ? tail_.size() : from + 1);
  if (fd_ < 0) return;
  const auto head_end = static_cast<off_t>(written_);
  if (::ftruncate(fd_, head_end) != 0 || ::lseek(fd_, head_end, SEEK_SET) != head_end) return;
  write(kMarker);
  write(tail_);
}

void LastLines::add(std::string_view line) {
  lines_.emplace_back(line);
  if (lines_.size() > count_) lines_.pop_front();
}

std::string LastLines::text() const {
  std::string out;
  for (const auto& line : lines_) {
    if (&line != &lines_.front()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace engine
