// Placeholder until the translation catalogue lands: English, no messages.
#include "shell/translations.h"

namespace shell {

Catalogue load_translations(platform::App&) { return Catalogue{}; }

}  // namespace shell
