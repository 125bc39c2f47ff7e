// The deep-link service: the launch links of this process's command line, and links forwarded later by
// a second launch (GtkApp::forward_launch_links).
#include <algorithm>

#include "platform/gtk/deep_link.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/service.h"
#include "platform/url.h"
#include "platform/utf8.h"

namespace platform::gtk {

std::optional<std::vector<std::string>> launch_links_from_args(const std::vector<std::string>& args,
                                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  // Command lines are bytes: the link is made text before it is read, so that it can travel as JSON.
  auto url = parse_url(utf8::percent_encode_invalid(args[1]));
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
