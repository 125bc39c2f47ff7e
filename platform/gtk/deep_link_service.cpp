#include <algorithm>

#include "platform/gtk/deep_link.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/service.h"
#include "platform/url.h"

namespace platform::gtk {

std::optional<std::vector<std::string>> launch_links_from_args(const std::vector<std::string>& args,
                                                               const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url || std::ranges::find(schemes, url->scheme) == schemes.end()) return std::nullopt;
  return std::vector<std::string>{url->text};
}

namespace {

std::vector<std::string> configured_schemes(const AppContext& context) {
  std::vector<std::string> schemes;
  const auto& services = context.services;
  if (!services.is_object() || !services.contains("deep-link")) return schemes;
  auto list = services["deep-link"].value("/desktop/schemes"_json_pointer, Json::array());
  for (const auto& s : list)
    if (s.is_string()) schemes.push_back(s.get<std::string>());
  return schemes;
}

class DeepLinkService final : public Service {
 public:
  Status start(GtkApp& app) override {
    app.set_launch_links(launch_links_from_args(app.args(), configured_schemes(app.context())));
    return {};
  }
};

}  // namespace

std::unique_ptr<Service> deep_link_service() { return std::make_unique<DeepLinkService>(); }

}  // namespace platform::gtk
