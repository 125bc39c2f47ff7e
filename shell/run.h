#pragma once
// shell/ owns the application's entry and wiring: the setup hook, the menus, the nine commands, links and
// the songs folder; it wires the update check into start-up.
//
// Puts the application together and hands the main thread to the event loop.

namespace shell {

// Never returns: the process ends through the event loop, or with exit code 101 when assembling fails.
[[noreturn]] void run(int argc, char** argv);

}  // namespace shell
