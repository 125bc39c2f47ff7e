// The deep-link service: the launch links of this process's command line, and links forwarded later by
// a second launch (GtkApp::forward_launch_links).
#include <glib.h>

#include <algorithm>

#include "platform/gtk/deep_link.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/service.h"
#include "platform/url.h"

namespace platform::gtk {

namespace {

// Each byte of `text` that is not part of a UTF-8 character, and each NUL, as %XX.
std::string percent_encode_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const gchar* end = nullptr;
    g_utf8_validate_len(text.data(), text.size(), &end);
    auto valid = static_cast<std::size_t>(end - text.data());
    out.append(text.substr(0, valid));
    text.remove_prefix(valid);
    if (text.empty()) break;
    // A byte that starts no UTF-8 character (or a NUL): written as a URL writes a byte it cannot carry.
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(text.front());
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    text.remove_prefix(1);
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> launch_links_from_args(const std::vector<std::string>& args,
                                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  // Command lines are bytes: the link is made text before it is read, so that it can travel as JSON.
  auto url = parse_url(percent_encode_invalid_utf8(args[1]));
  if (!url || std::ranges::find(schemes, url->scheme) == schemes.end()) return std::nullopt;
  return std::vector<std::string>{url->text};
}

std::vector<std::string> deep_link_schemes(const AppContext& context) {
  std::vector<std::string> schemes;
  const auto& services = context.services;
  if (!services.is_object() || !services.contains("deep-link")) return schemes;
  auto list = services["deep-link"].value("/desktop/schemes"_json_pointer, Json::array());
  if (!list.is_array()) return schemes;
  for (const auto& s : list)
    if (s.is_string()) schemes.push_back(s.get<std::string>());
  return schemes;
}

namespace {

class DeepLinkService final : public Service {
 public:
  Status start(GtkApp& app) override {
    app.set_launch_links(std::nullopt);
    // The event this emits comes before any listener exists: the setup hook reads the launch links instead.
    app.forward_launch_links(app.args());
    return {};
  }
};

}  // namespace

std::unique_ptr<Service> deep_link_service() { return std::make_unique<DeepLinkService>(); }

}  // namespace platform::gtk
