// The five commands that answer at once, on the UI thread.
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/fs.h"
#include "platform/path_rules.h"
#include "services/startup_state.h"
#include "services/text.h"
#include "services/translations.h"
#include "services/white_space.h"
#include "shell/command_bodies.h"
#include "shell/menu.h"
#include "shell/songs_folder.h"
#include "shell/startup_progress.h"

namespace shell {

using platform::Json;

void startup_progress_command(const platform::Invocation& inv) {
  inv.resolver->resolve_text(startup_progress_text(*inv.app));
}

void translations_command(const platform::Invocation& inv) {
  services::Catalogue catalogue = services::load_translations(*inv.app);
  Json messages = Json::object();
  for (const auto& [english, translated] : catalogue.messages) messages[english] = translated;
  Json reply = Json::object();
  reply["language"] = catalogue.language.empty() ? std::string("en") : catalogue.language;
  reply["messages"] = std::move(messages);
  inv.resolver->resolve(std::move(reply));
}

void folder_prompt_command(const platform::Invocation& inv) {
  std::optional<std::string> suggested;
  {
    auto prompt = inv.app->state<services::FolderPrompt>().lock();
    if (prompt->pending) suggested = prompt->pending->suggested;
  }
  inv.resolver->resolve(suggested ? Json(*suggested) : Json(nullptr));
}

void use_songs_folder_command(const platform::Invocation& inv) {
  auto& app = *inv.app;
  auto raw = platform::arg_string(inv, "path");
  if (!raw) return inv.resolver->reject(raw.error());
  const std::string path(services::trim_white_space(*raw));

  if (!platform::is_absolute_native(path)) return inv.resolver->reject(services::tr(app, "Pick a full folder path"));
  if (auto storable = refuse_unstorable_suggestion(app, path); !storable) return inv.resolver->reject(storable.error());

  // The folder is made before the question is looked at, so it exists whatever the answer below.
  // A NUL would cut the name short at the system call: another folder than the one answered would be made.
  auto made = path.find('\0') == std::string::npos ? platform::create_folders(path)
                                                    : platform::Status(platform::fail(platform::os_error_text(EINVAL)));
  if (!made) {
    return inv.resolver->reject(
        services::tr_fmt(app, "Can't use {path}: {error}", {{"path", path}, {"error", made.error()}}));
  }

  std::optional<services::PendingPrompt> pending;
  {
    auto prompt = app.state<services::FolderPrompt>().lock();
    pending = std::exchange(prompt->pending, std::nullopt);
  }
  if (!pending) return inv.resolver->reject("Not waiting for a folder");

  // Sent without the lock; the sending end is dropped with `pending` either way.
  bool sent = pending->answer.send(path);
  pending.reset();
  if (!sent) return inv.resolver->reject("sending on a closed channel");
  inv.resolver->resolve(nullptr);
}

void language_changed_command(const platform::Invocation& inv) {
  auto& app = *inv.app;
  // Released before the menu is built: its texts take the same lock to load the catalogue afresh.
  app.state<services::Translations>().lock()->catalogue.reset();

  auto menu = build_menu(app);
  if (!menu) return inv.resolver->reject(menu.error());
  if (auto set = app.set_app_menu(*menu); !set) return inv.resolver->reject(set.error());
  inv.resolver->resolve(nullptr);
}

}  // namespace shell
