#pragma once
// What the user is told when a download of the page has ended.
#include "platform/app.h"
#include "platform/dialogs.h"
#include "platform/window.h"

namespace shell {

// "Saved {name} in {folder}." or "Couldn't save {name}: {error}", in the user's language.
platform::MessageDialog download_notice(platform::App& app, const platform::DownloadReport& report);

// Every download of window main is told to the user in a dialog that does not wait for an answer.
void tell_downloads(const platform::AppHandle& app, platform::Window& window);

}  // namespace shell
