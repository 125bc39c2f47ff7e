#pragma once
// The one line a failed update check leaves on standard error.
#include <string>

namespace update {

// "Update check failed: " and the error text, ended by a line feed. The text may carry what a server sent, so
// it is made one inert line: line breaks, terminal controls, bidirectional overrides and invalid UTF-8 bytes
// are written as escapes (\n, \x1b, \u202e), and a backslash as \\, so that an escape in the text cannot pose
// as one of ours.
std::string failure_line(const std::string& error);

}  // namespace update
