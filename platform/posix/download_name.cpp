#include "platform/download_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/utf8.h"

namespace platform {

namespace {

constexpr std::size_t kMaxNameBytes = 200;
// Enough for any folder a person keeps; past this the folder is not one to fill further.
constexpr unsigned kMaxAlternatives = 9999;

// Where the extension starts, or npos: a dot that is neither the first character nor the last.
std::size_t extension_start(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 || dot + 1 == name.size() ? std::string_view::npos : dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  std::string name;
  for (char c : last)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  auto first = name.find_first_not_of(' ');
  auto end = name.find_last_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, end - first + 1);
  if (name.empty() || name == "." || name == "..") return "download";
  name = utf8::replace_invalid(name);
  if (name.size() > kMaxNameBytes) {
    auto ext = extension_start(name);
    std::string_view extension = ext == std::string::npos ? std::string_view() : std::string_view(name).substr(ext);
    if (extension.size() > kMaxNameBytes / 2) extension = {};
    std::string stem(utf8::cut_at_boundary(std::string_view(name).substr(0, ext), kMaxNameBytes - extension.size()));
    name = stem + std::string(extension);
  }
  return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  auto ext = extension_start(name);
  std::string_view stem = name.substr(0, ext);
  std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, std::string_view name) {
  for (unsigned n = 0; n <= kMaxAlternatives; ++n) {
    std::filesystem::path path = folder / numbered_name(name, n);
    // O_EXCL: the name is ours only when this call made the file; a symbolic link there counts as taken.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return fail(display_text(folder) + ": " + os_error_text(errno));
  }
  return fail(display_text(folder) + ": " + os_error_text(EEXIST));
}

}  // namespace platform
