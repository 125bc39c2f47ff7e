/*
 * Builds the shared folders by appending fixed names to the platform's resource and config
 * folders; a platform failure is passed on unchanged, so engine_project_dir ends in resources/app
 * under the resource folder.
 */
#include "services/app_folders.h"

namespace services {

platform::Result<std::filesystem::path> resources_dir(platform::App& app) {
  auto resource = app.folders().resource_dir();
  if (!resource) return platform::fail(resource.error());
  return *resource / "resources";
}

platform::Result<std::filesystem::path> engine_project_dir(platform::App& app) {
  auto resources = resources_dir(app);
  // The result type is the same, so the failure is returned as it is.
  if (!resources) return resources;
  return *resources / "app";
}

platform::Result<std::filesystem::path> data_dir(platform::App& app) { return app.folders().app_local_data_dir(); }

platform::Result<std::filesystem::path> translations_dir(platform::App& app) {
  auto config = app.folders().app_config_dir();
  if (!config) return platform::fail(config.error());
  return *config / "translations";
}

}  // namespace services
