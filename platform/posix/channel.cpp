/*
 * Passes texts between threads: text_channel makes one sender and one receiver over a shared queue
 * guarded by a mutex. Senders are counted in the shared state; recv blocks until a text is queued
 * or the count falls to zero, and send fails once the receiver is destroyed.
 */
#include "platform/channel.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace platform {

struct ChannelShared {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> queue;
  int senders = 0;
  bool receiver_alive = true;
};

TextSender::TextSender(std::shared_ptr<ChannelShared> s) : shared_(std::move(s)) {
  std::lock_guard l(shared_->m);
  shared_->senders++;
}
// The moved-from sender is left empty, so the count is unchanged and its destructor does nothing.
TextSender::TextSender(TextSender&& o) noexcept : shared_(std::move(o.shared_)) {}
TextSender& TextSender::operator=(TextSender&& o) noexcept {
  if (this != &o) {
    // The old state is handed to a temporary whose destructor lowers that state's sender count.
    TextSender gone(std::move(*this));
    shared_ = std::move(o.shared_);
  }
  return *this;
}
TextSender::~TextSender() {
  if (!shared_) return;
  std::lock_guard l(shared_->m);
  shared_->senders--;
  shared_->cv.notify_all();
}
bool TextSender::send(std::string text) {
  if (!shared_) return false;
  std::lock_guard l(shared_->m);
  if (!shared_->receiver_alive) return false;
  shared_->queue.push_back(std::move(text));
  shared_->cv.notify_all();
  return true;
}

TextReceiver::TextReceiver(std::shared_ptr<ChannelShared> s) : shared_(std::move(s)) {}
TextReceiver::TextReceiver(TextReceiver&& o) noexcept : shared_(std::move(o.shared_)) {}
TextReceiver& TextReceiver::operator=(TextReceiver&& o) noexcept {
  if (this != &o) {
    TextReceiver gone(std::move(*this));
    shared_ = std::move(o.shared_);
  }
  return *this;
}
TextReceiver::~TextReceiver() {
  if (!shared_) return;
  std::lock_guard l(shared_->m);
  shared_->receiver_alive = false;
  shared_->queue.clear();
}
std::optional<std::string> TextReceiver::recv() {
  if (!shared_) return std::nullopt;
  std::unique_lock l(shared_->m);
  shared_->cv.wait(l, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
  // Texts queued before the last sender went are still delivered; none comes only once the queue
  // is empty too.
  if (shared_->queue.empty()) return std::nullopt;
  auto text = std::move(shared_->queue.front());
  shared_->queue.pop_front();
  return text;
}

std::pair<TextSender, TextReceiver> text_channel() {
  auto s = std::make_shared<ChannelShared>();
  return {TextSender(s), TextReceiver(s)};
}

}  // namespace platform
