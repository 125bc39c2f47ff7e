#pragma once
// The command handler: the nine commands that pages invoke.
#include "platform/bridge.h"

namespace shell {

bool dispatch_command(platform::Invocation inv);

}  // namespace shell
