#pragma once
// update/ owns the update check and the installing of an update; it stops the engine before a restart.
//
// The update check, run once as a task after the engine's interface shows.
#include <functional>
#include <string>

#include "platform/app.h"
#include "platform/dialogs.h"
#include "platform/update_client.h"

namespace update {

void run_update_check(platform::AppHandle app);
// The check from a preloaded configuration; `getenv` reads MIX_RIVETER_UPDATE_URL.
void run_update_check_with(platform::App& app, platform::UpdateCheck check,
                           const std::function<std::optional<std::string>(const std::string&)>& getenv);
// The offer as a dialog: the message trimmed, the notes below it without trailing white space.
platform::MessageDialog offer_dialog(const std::string& message, const std::string& notes, const std::string& title,
                                     const std::string& ok_label, const std::string& cancel_label);
// The blocking part: the offer dialog, the release notes below the message; true only for the OK-labelled
// button.
bool ask_install_update(platform::App& app, const std::string& message, const std::string& notes,
                        const std::string& title, const std::string& ok_label, const std::string& cancel_label);

}  // namespace update
