#pragma once
// One-way channel of texts. Receiving blocks until a text arrives and fails only when every sending end is gone.
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

struct ChannelShared;

class TextSender {
 public:
  explicit TextSender(std::shared_ptr<ChannelShared> s);
  TextSender(TextSender&&) noexcept;
  TextSender& operator=(TextSender&&) noexcept;
  TextSender(const TextSender&) = delete;
  TextSender& operator=(const TextSender&) = delete;
  ~TextSender();
  // False when the receiving end is gone.
  bool send(std::string text);

 private:
  std::shared_ptr<ChannelShared> shared_;
};

class TextReceiver {
 public:
  explicit TextReceiver(std::shared_ptr<ChannelShared> s);
  TextReceiver(TextReceiver&&) noexcept;
  TextReceiver& operator=(TextReceiver&&) noexcept;
  TextReceiver(const TextReceiver&) = delete;
  TextReceiver& operator=(const TextReceiver&) = delete;
  ~TextReceiver();
  // None when every sender is gone and nothing is queued.
  std::optional<std::string> recv();

 private:
  std::shared_ptr<ChannelShared> shared_;
};

std::pair<TextSender, TextReceiver> text_channel();

}  // namespace platform
