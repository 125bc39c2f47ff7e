/*
 * Keeps listeners by event name under one mutex. Emit copies that name's list while locked and
 * calls the copy unlocked, so a listener added meanwhile hears only later emits.
 */
#include "platform/gtk/event_bus.h"

namespace platform::gtk {

void EventBus::listen(const std::string& name, EventListener listener) {
  std::lock_guard l(mutex_);
  listeners_[name].push_back(std::move(listener));
}

void EventBus::emit(const std::string& name, const std::string& payload) {
  std::vector<EventListener> listeners;
  {
    std::lock_guard l(mutex_);
    if (auto it = listeners_.find(name); it != listeners_.end()) listeners = it->second;
  }
  for (auto& listener : listeners) listener(payload);
}

}  // namespace platform::gtk
