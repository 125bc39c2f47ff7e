#include "platform/gtk/website_data.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/fs.h"
#include "platform/posix/xdg.h"
#include "platform/environment.h"
#include "platform/utf8.h"

namespace platform::gtk {

namespace {

std::optional<std::string> no_passwd_home() { return std::nullopt; }

// WebKit takes its folders as UTF-8 text: a path it cannot take as such is no folder for it.
std::optional<std::string> usable(const Result<std::filesystem::path>& folder) {
  if (!folder || !folder->is_absolute() || !utf8::is_valid(folder->native())) return std::nullopt;
  return (*folder / "webkit").native();
}

}  // namespace

WebKitWebContext* new_web_context(WindowHost& app) {
  auto data = usable(app.folders().app_local_data_dir());
  auto cache_base = xdg::base_dir(env_var, no_passwd_home, "XDG_CACHE_HOME", ".cache");
  auto cache = usable(cache_base ? Result<std::filesystem::path>(*cache_base / app.context().identifier) : cache_base);
  // WebKit's own defaults come from the same variables, but a home it cannot read as UTF-8 sends them to the
  // working folder; without both folders of our own, nothing is kept at all.
  WebKitWebsiteDataManager* manager =
      data && cache ? webkit_website_data_manager_new("base-data-directory", data->c_str(), "base-cache-directory",
                                                      cache->c_str(), nullptr)
                    : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace platform::gtk
