// The command access list: which page may invoke which command, resolved once into a table by command key.
#include "config/access_list.h"

#include <optional>
#include <set>
#include <vector>
#include <string_view>
#include <utility>

#include "config/url_pattern.h"

namespace config {

using platform::AccessList;
using platform::Grant;
using platform::Manifest;
using platform::Permission;
using platform::PermissionSet;
using platform::ResolvedEntry;

namespace {

// This is the name of the application's own manifest. command_key gives its commands their bare
// names, and grant references without a colon are resolved against it.
constexpr std::string_view app_manifest = "__app-acl__";
// Remote grants match a page by this pattern: http on the loopback address, any port. The pattern
// is parsed again on each check.
constexpr std::string_view engine_url_pattern = "http://127.0.0.1:*";

// Commands are named with underscores and permissions with dashes: "change_songs_folder" gives
// "change-songs-folder".
std::string kebab(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// A manifest of allow-/deny- pairs, one pair per command, with a default set of some allow- permissions.
using Names = std::vector<std::string_view>;

// Each command gets an "allow-x" permission that allows it and a "deny-x" permission that denies
// it. Without default_commands the manifest has no default set, as with the application's own
// manifest.
Manifest paired_manifest(std::string name, const Names& commands, const std::optional<Names>& default_commands) {
  Manifest m;
  m.name = std::move(name);
  for (auto command : commands) {
    m.permissions.push_back(Permission{"allow-" + kebab(command), {std::string(command)}, {}});
    m.permissions.push_back(Permission{"deny-" + kebab(command), {}, {std::string(command)}});
  }
  if (default_commands) {
    PermissionSet set{"default", {}};
    for (auto command : *default_commands) set.permissions.push_back("allow-" + kebab(command));
    m.default_set = std::move(set);
  }
  return m;
}

// The window shell's own core commands: the layer serves exactly these, all in the default sets.
std::vector<Manifest> core_manifests() {
  // The "core" manifest holds no permissions. Its default set only refers on to
  // "core:event:default", which expand follows to allow plugin:event|listen and
  // plugin:event|unlisten.
  Manifest core;
  core.name = "core";
  core.default_set = PermissionSet{"default", {"core:event:default"}};
  return {std::move(core), paired_manifest("core:event", {"listen", "unlisten"}, Names{"listen", "unlisten"})};
}

// The services' manifests: their page scripts exist, but no grant names them.
std::vector<Manifest> service_manifests() {
  return {
      paired_manifest("deep-link", {"get_current", "is_registered", "register", "unregister"}, Names{"get_current"}),
      paired_manifest("dialog", {"ask", "confirm", "message", "open", "save"}, Names{"ask", "message", "open"}),
      paired_manifest("updater", {"check", "download", "download_and_install", "install"},
                      Names{"check", "download", "download_and_install", "install"}),
  };
}

const Names app_commands = {
    "change_songs_folder", "folder_prompt",    "gpu_status",   "language_changed", "pick_folder",
    "set_gpu",             "startup_progress", "translations", "use_songs_folder",
};
// A subset of app_commands, allowed to the engine's pages served from the loopback address.
const Names engine_page_commands = {
    "change_songs_folder", "gpu_status", "language_changed", "set_gpu"};

std::vector<Grant> grants() {
  // Local pages get the core default set, and so the event commands, plus every application
  // command. The engine grant names no core set, so engine pages are not allowed to listen or
  // unlisten.
  Grant local{"main-local", {"main"}, {}, platform::LocalContext{}, {"core:default"}};
  for (auto command : app_commands) local.permissions.push_back("allow-" + kebab(command));
  Grant remote{"main-engine", {"main"}, {}, platform::RemoteContext{std::string(engine_url_pattern)}, {}};
  for (auto command : engine_page_commands) remote.permissions.push_back("allow-" + kebab(command));
  return {std::move(local), std::move(remote)};
}

// The key the bridge calls a command by: the application's by name, the window shell's as "plugin:ns|name".
std::string command_key(std::string_view manifest, const std::string& command) {
  // For example, ("core:event", "listen") gives "plugin:event|listen" and ("dialog", "open") gives
  // "plugin:dialog|open", while the application's commands keep their own names.
  if (manifest == app_manifest) return command;
  if (manifest.starts_with("core:")) manifest.remove_prefix(5);
  return "plugin:" + std::string(manifest) + "|" + command;
}

// "manifest:identifier" splits at the last colon ("core:event:default"); a bare identifier belongs to `owner`.
std::pair<std::string, std::string> split_reference(const std::string& reference, std::string_view owner) {
  // The split uses rfind, not find, because manifest names hold colons themselves:
  // "core:event:default" splits into "core:event" and "default".
  auto colon = reference.rfind(':');
  if (colon == std::string::npos) return {std::string(owner), reference};
  return {reference.substr(0, colon), reference.substr(colon + 1)};
}

struct Keys {
  std::set<std::string> allowed, denied;
};

void expand(const std::vector<Manifest>& manifests, const std::string& reference, std::string_view owner, Keys& out,
            int depth) {
  // A reference past this depth is dropped without notice, so the members of a set nested more
  // than 8 levels deep would be lost.
  if (depth > 8) return;  // sets naming each other in a ring
  auto [name, identifier] = split_reference(reference, owner);
  for (const auto& m : manifests) {
    if (m.name != name) continue;
    // A reference to the default set expands each member, and a bare member belongs to this
    // manifest. An unknown manifest, or an identifier matching neither the set nor any permission,
    // adds nothing.
    if (m.default_set && identifier == m.default_set->identifier) {
      for (const auto& member : m.default_set->permissions) expand(manifests, member, m.name, out, depth + 1);
      return;
    }
    for (const auto& p : m.permissions) {
      if (p.identifier != identifier) continue;
      // Keys are collected in sets, so a command reached through several references of one grant
      // gets only one entry from that grant.
      for (const auto& c : p.allow) out.allowed.insert(command_key(m.name, c));
      for (const auto& c : p.deny) out.denied.insert(command_key(m.name, c));
      return;
    }
  }
}

}  // namespace

// The application's manifest goes in first. Each grant's references are then resolved into sets of
// keys, and every key receives one entry carrying that grant's window and webview globs and its
// context. A single key can collect entries from several grants.
AccessList build_access_list() {
  AccessList list;
  list.manifests.push_back(paired_manifest(std::string(app_manifest), app_commands, std::nullopt));
  for (auto& m : core_manifests()) list.manifests.push_back(std::move(m));
  for (auto& m : service_manifests()) list.manifests.push_back(std::move(m));
  list.grants = grants();

  for (const auto& grant : list.grants) {
    Keys keys;
    for (const auto& reference : grant.permissions) expand(list.manifests, reference, app_manifest, keys, 0);
    const ResolvedEntry entry{grant.windows, grant.webviews, grant.context};
    for (const auto& key : keys.allowed) list.allowed[key].push_back(entry);
    for (const auto& key : keys.denied) list.denied[key].push_back(entry);
  }
  return list;
}

namespace {

bool context_matches(const platform::AclContext& context, const platform::PageOrigin& origin) {
  // A local context matches only local pages. A remote context matches only non-local pages with a
  // URL that its pattern accepts, and a pattern that fails to parse matches nothing.
  if (std::holds_alternative<platform::LocalContext>(context)) return origin.local;
  if (origin.local || !origin.url) return false;
  auto pattern = parse_url_pattern(std::get<platform::RemoteContext>(context).url_pattern);
  return pattern && url_pattern_matches(*pattern, *origin.url);
}

// An entry matches when any window glob matches the window label or any webview glob matches the
// webview label. If both lists are empty, it matches nothing.
bool labels_match(const ResolvedEntry& entry, const std::string& window, const std::string& webview) {
  for (const auto& p : entry.windows) {
    if (glob_matches(p, window)) return true;
  }
  for (const auto& p : entry.webviews) {
    if (glob_matches(p, webview)) return true;
  }
  return false;
}

}  // namespace

platform::Status check_access(const AccessList& list, const std::string& key, const std::string& window,
                              const std::string& webview, const platform::PageOrigin& origin) {
  auto refused = [&] { return platform::fail("Command " + key + " not allowed by ACL"); };
  // Denial comes first and checks only the context, not the labels. Any deny entry whose context
  // matches the page refuses the call, whatever window or webview made it.
  if (auto it = list.denied.find(key); it != list.denied.end()) {
    for (const auto& entry : it->second) {
      if (context_matches(entry.context, origin)) return refused();
    }
  }
  // A key that no grant allows is refused outright. Otherwise, at least one entry must match both
  // the labels and the page's context.
  auto it = list.allowed.find(key);
  if (it == list.allowed.end()) return refused();
  for (const auto& entry : it->second) {
    if (labels_match(entry, window, webview) && context_matches(entry.context, origin)) return {};
  }
  return refused();
}

}  // namespace config
