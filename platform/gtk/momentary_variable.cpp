/*
 * Sets the variable only when it is absent, and the destructor unsets only what the constructor
 * set.
 */
#include "platform/gtk/momentary_variable.h"

#include <cstdlib>

namespace platform::gtk {

MomentaryVariable::MomentaryVariable(const char* name, const char* value) : name_(name) {
  if (!std::getenv(name)) set_ = setenv(name, value, 0) == 0;
}

MomentaryVariable::~MomentaryVariable() {
  if (set_) unsetenv(name_);
}

}  // namespace platform::gtk
