#include "platform/gtk/program_image.h"

#include <unistd.h>

#include <climits>

namespace platform::gtk {

std::vector<std::string> restart_variables() { return {kReapVariable, kInstanceVariable, kHandoversVariable}; }

// /proc/self/exe when the file is gone (replaced by an update, say) still runs this image's program.
std::string program_path() {
  std::string path(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "/proc/self/exe";
  path.resize(static_cast<std::size_t>(n));
  if (path.ends_with(" (deleted)") || access(path.c_str(), X_OK) != 0) return "/proc/self/exe";
  return path;
}

}  // namespace platform::gtk
