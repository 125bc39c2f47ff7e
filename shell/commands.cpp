// Placeholder until the command bridge lands.
#include "shell/commands.h"

namespace shell {

bool dispatch_command(platform::Invocation) { return false; }

}  // namespace shell
