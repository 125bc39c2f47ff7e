/*
 * Keeps the page's event listeners as id-to-name entries: serve adds or removes one per bridge
 * call, listens_to scans them by name, and clear drops them all when a new page commits.
 */
#include "platform/gtk/page_listeners.h"

namespace platform::gtk {

Result<Json> PageListeners::serve(const UiThread&, const std::string& key, const Json& args) {
  auto event_name = [&]() -> Result<std::string> {
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
      return fail("invalid args `event` for command `" + key.substr(key.find('|') + 1) + "`: missing event name");
    return args["event"].get<std::string>();
  };
  if (key == "plugin:event|listen") {
    auto name = event_name();
    if (!name) return fail(name.error());
    // Ids start at 1 and are not reset by clear, so an unlisten for an old id cannot remove a
    // newer listener.
    auto id = next_id_++;
    listeners_[id] = *name;
    return Json(id);
  }
  if (key == "plugin:event|unlisten") {
    auto name = event_name();
    if (!name) return fail(name.error());
    // An eventId that is missing, not an unsigned number or unknown still gives null.
    if (args.contains("eventId") && args["eventId"].is_number_unsigned())
      listeners_.erase(args["eventId"].get<std::uint64_t>());
    return Json(nullptr);
  }
  return fail("Command " + key + " not found");
}

bool PageListeners::listens_to(const UiThread&, const std::string& event) const {
  for (const auto& [id, name] : listeners_)
    if (name == event) return true;
  return false;
}

void PageListeners::clear(const UiThread&) { listeners_.clear(); }

}  // namespace platform::gtk
