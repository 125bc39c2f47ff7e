/*
 * Sets WEBKIT_DISABLE_COMPOSITING_MODE to "1" unless it is already set, and unsets it on
 * destruction only if this object set it.
 */
#include "platform/gtk/compositing.h"

#include <cstdlib>

namespace platform::gtk {

namespace {
constexpr char kVariable[] = "WEBKIT_DISABLE_COMPOSITING_MODE";
}

CompositingModeOff::CompositingModeOff() {
  if (std::getenv(kVariable)) return;
  set_ = setenv(kVariable, "1", 0) == 0;
}

CompositingModeOff::~CompositingModeOff() {
  if (set_) unsetenv(kVariable);
}

}  // namespace platform::gtk
