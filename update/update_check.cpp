#include "update/update_check.h"

#include <cstdio>

#include "engine/server.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/text_cut.h"
#include "platform/url.h"
#include "platform/utf8.h"
#include "services/text.h"
#include "services/white_space.h"
#include "update/failure_line.h"

namespace update {

namespace {

// Release notes beyond this many characters are cut: the dialog is a notice, not a reader.
constexpr std::size_t kMaxNotesCharacters = 4000;
// A version is a few characters; the server's text is cut like the notes before it goes into the message.
constexpr std::size_t kMaxVersionCharacters = 64;

// The notes without trailing white space; leading blank lines stay. Empty when they hold nothing else.
std::string trimmed_notes(const std::string& notes) {
  auto kept = services::trim_white_space(notes);
  if (kept.empty()) return {};
  return notes.substr(0, static_cast<std::size_t>(kept.data() - notes.data()) + kept.size());
}

// The one trace a failed check leaves: a line on standard error, never on screen or in a file.
void report_failure(const std::string& error) {
  auto line = failure_line(error);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

platform::Status check_and_offer(platform::App& app, platform::UpdateCheck check,
                                 const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  if (auto override_url = getenv("MIX_RIVETER_UPDATE_URL")) {
    // A value that is not valid UTF-8 keeps the configured endpoints.
    if (platform::utf8::is_valid(*override_url)) {
      auto parsed = platform::parse_url(*override_url);
      if (!parsed) return platform::fail(parsed.error());
      if (auto set = platform::set_update_endpoints(check, {parsed->text}); !set) return set;
    }
  }
  auto ready = platform::finish_update_check(std::move(check));
  if (!ready) return platform::fail(ready.error());
  auto found = platform::check_for_update(*ready);
  if (!found) return platform::fail(found.error());
  if (!*found) return {};
  const auto& release = **found;

  std::string message =
      services::tr_fmt(app, "mix-riveter {version} is available (you have {current}).",
                       {{"version", platform::cut_text(release.version, kMaxVersionCharacters)},
                        {"current", platform::cut_text(release.current_version, kMaxVersionCharacters)}});
  // Shown below the message in an area of its own, which scrolls, so the dialog fits whatever they hold.
  std::string notes = platform::cut_text(release.notes.value_or(""), kMaxNotesCharacters);
  std::string title = services::tr(app, "Update available");
  std::string ok = services::tr(app, "Install and restart");
  std::string cancel = services::tr(app, "Later");

  auto handle = app.tasks().run_blocking<bool>(
      [&app, message, notes, title, ok, cancel] { return ask_install_update(app, message, notes, title, ok, cancel); });
  auto accepted = handle.join();
  if (!accepted) return platform::fail(accepted.error().text);
  if (!*accepted) return {};

  if (auto installed = platform::install_update(*ready, release, [](std::size_t, std::optional<std::size_t>) {}, [] {});
      !installed)
    return installed;
  engine::stop_engine_server(app);
  app.restart();
  return {};  // not reached: a restart never returns
}

}  // namespace

platform::MessageDialog offer_dialog(const std::string& message, const std::string& notes, const std::string& title,
                                     const std::string& ok_label, const std::string& cancel_label) {
  platform::MessageDialog d;
  d.text = std::string(services::trim_white_space(message));
  d.details = trimmed_notes(notes);
  d.title = title;
  d.kind = platform::DialogKind::Info;
  d.ok_label = ok_label;
  d.cancel_label = cancel_label;
  return d;
}

bool ask_install_update(platform::App& app, const std::string& message, const std::string& notes,
                        const std::string& title, const std::string& ok_label, const std::string& cancel_label) {
  return app.dialogs().ask(offer_dialog(message, notes, title, ok_label, cancel_label));
}

void run_update_check_with(platform::App& app, platform::UpdateCheck check,
                           const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  if (auto r = check_and_offer(app, std::move(check), getenv); !r) report_failure(r.error());
}

void run_update_check(platform::AppHandle app) {
  run_update_check_with(*app, platform::new_update_check(*app),
                        [](const std::string& name) { return platform::env_var(name); });
}

}  // namespace update
