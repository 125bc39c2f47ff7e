#pragma once
// The application's folders that more than one subsystem finds: the shipped resources, the engine
// project among them, the local data folder and the user's translations folder.
#include <filesystem>

#include "platform/app.h"
#include "platform/result.h"

namespace services {

// resources/ beside the executable.
platform::Result<std::filesystem::path> resources_dir(platform::App& app);
// resources/app: the engine project with its entry script and catalogues.
platform::Result<std::filesystem::path> engine_project_dir(platform::App& app);
// The app local data folder: the engine's environment, caches and logs.
platform::Result<std::filesystem::path> data_dir(platform::App& app);
// translations/ in the app config folder: the user's own catalogues.
platform::Result<std::filesystem::path> translations_dir(platform::App& app);

}  // namespace services
