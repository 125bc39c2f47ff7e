/*
 * Turns a finished page download into an error or plain message dialog in the user's language, and
 * shows one for each download a window reports.
 */
#include "shell/download_notice.h"

#include <memory>

#include "services/text.h"

namespace shell {

platform::MessageDialog download_notice(platform::App& app, const platform::DownloadReport& report) {
  platform::MessageDialog dialog;
  if (report.error) {
    dialog.kind = platform::DialogKind::Error;
    dialog.text = services::tr_fmt(app, "Couldn't save {name}: {error}", {{"name", report.name}, {"error", *report.error}});
  } else {
    dialog.text = services::tr_fmt(app, "Saved {name} in {folder}.", {{"name", report.name}, {"folder", report.folder}});
  }
  return dialog;
}

void tell_downloads(const platform::AppHandle& app, platform::Window& window) {
  // The handler holds the app only weakly, so a report that comes after the app is gone shows
  // nothing.
  window.on_download([weak = std::weak_ptr<platform::App>(app)](const platform::DownloadReport& report) {
    if (auto a = weak.lock()) a->dialogs().show(download_notice(*a, report));
  });
}

}  // namespace shell
