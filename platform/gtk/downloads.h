#pragma once
// Downloads of a webview: each is saved in the user's download folder under a name no earlier file has,
// and reported when it ends.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

#include "platform/result.h"
#include "platform/window.h"

namespace platform::gtk {

// XDG_DOWNLOAD_DIR, else ~/Downloads; created when missing.
Result<std::filesystem::path> download_folder();

// Every download `context` starts from now on goes to the download folder; `report` (UI thread) hears how
// each one ended. `report` must outlive the context's downloads.
void save_downloads(WebKitWebContext* context, const std::function<void(const DownloadReport&)>* report);

}  // namespace platform::gtk
