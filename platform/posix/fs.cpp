#include "platform/fs.h"
#include "platform/utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

Status error_from_errno() { return fail(os_error_text(errno)); }

// Closes a descriptor when it goes out of scope.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `p` for writing without following a symlink at its end and without waiting on a FIFO or a device;
// anything but a regular file is refused before a byte is written. `exclusive`: `p` must not exist yet.
Result<int> open_regular_for_writing(const fs::path& p, bool exclusive) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (exclusive ? O_EXCL : 0);
  int fd = ::open(p.c_str(), flags, 0666);
  if (fd < 0) {
    // A FIFO with no reader refuses a non-blocking open with ENXIO: it is no file to write.
    if (errno == ENXIO) return fail("Not a regular file");
    // What O_NOFOLLOW gives for a symlink at the end of the path.
    if (errno == ELOOP) return fail("Is a symbolic link");
    return fail(os_error_text(errno));
  }
  FdGuard guard{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("Not a regular file");
  guard.fd = -1;
  return fd;
}

Status write_whole(const fs::path& p, std::string_view bytes, bool exclusive) {
  auto opened = open_regular_for_writing(p, exclusive);
  if (!opened) return fail(std::move(opened.error()));
  int fd = *opened;
  FdGuard guard{fd};
  // Truncated only once it is known to be a regular file of our own choosing.
  if (!exclusive && ::ftruncate(fd, 0) != 0) return error_from_errno();
  if (auto st = write_all(fd, bytes); !st) return st;
  if (exclusive && ::fsync(fd) != 0) return error_from_errno();
  guard.fd = -1;
  // close can report a delayed write error (e.g. on network file systems).
  if (::close(fd) != 0 && errno != EINTR) return error_from_errno();
  return {};
}

}  // namespace

Status create_folders(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) {
    // Another process may have created it meanwhile; a folder that exists is success.
    std::error_code ec2;
    if (fs::is_directory(p, ec2)) return {};
    return fail(os_error_text(ec.value()));
  }
  return {};
}

bool path_exists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::expected<std::string, ReadError> read_regular_file(const fs::path& p, std::size_t max_bytes) {
  auto refuse = [](ReadFault fault, int err) { return std::unexpected(ReadError{fault, os_error_text(err)}); };
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // ENOTDIR: a folder on the way is a file, so nothing is there either.
  if (fd < 0) return refuse(errno == ENOENT || errno == ENOTDIR ? ReadFault::missing : ReadFault::failed, errno);
  FdGuard guard{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(ReadFault::failed, errno);
  if (S_ISDIR(st.st_mode)) return refuse(ReadFault::not_regular, EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{ReadFault::not_regular, "Not a regular file"});
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return refuse(ReadFault::too_large, EFBIG);

  // Files of the system (/proc) report the size 0: read to the end, but never past the limit.
  std::string out;
  out.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (used > max_bytes) return refuse(ReadFault::too_large, EFBIG);
      out.resize(std::min(max_bytes + 1, std::max<std::size_t>(used * 2, 4096)));
    }
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return refuse(ReadFault::failed, errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > max_bytes) return refuse(ReadFault::too_large, EFBIG);
  out.resize(used);
  return out;
}

Result<std::string> read_file(const fs::path& p) {
  auto bytes = read_regular_file(p, std::size_t{64} << 20);
  if (!bytes) return fail(std::move(bytes.error().text));
  return std::move(*bytes);
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would never end the loop: the disk is full.
    if (n <= 0) return fail(os_error_text(n < 0 ? errno : ENOSPC));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_file(const fs::path& p, std::string_view bytes) { return write_whole(p, bytes, false); }

Status write_new_file(const fs::path& p, std::string_view bytes) { return write_whole(p, bytes, true); }

Result<int> open_log_file(const fs::path& p, bool truncate) {
  auto refuse = [&](const std::string& why) { return fail("Couldn't write " + display_text(p) + ": " + why); };
  auto opened = open_regular_for_writing(p, false);
  if (!opened) return refuse(opened.error());
  FdGuard guard{*opened};
  // Opened without waiting on a FIFO; writes into the regular file may block as usual.
  int flags = ::fcntl(*opened, F_GETFL);
  if (flags < 0 || ::fcntl(*opened, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(os_error_text(errno));
  // Truncated only once it is known to be a regular file.
  if (truncate && ::ftruncate(*opened, 0) != 0) return refuse(os_error_text(errno));
  guard.fd = -1;
  return *opened;
}

Status replace_file(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return error_from_errno();
  return {};
}

Status sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return error_from_errno();
  FdGuard guard{fd};
  if (::fsync(fd) != 0) return error_from_errno();
  return {};
}

void remove_file(const fs::path& p) { (void)::unlink(p.c_str()); }

Result<fs::path> follow_links(const fs::path& p) {
  fs::path at = p;
  // The system's own limit on links followed in one lookup.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return at;  // nothing there: writing creates it
      return fail(os_error_text(errno));
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    fs::path target = fs::read_symlink(at, ec);
    if (ec) return fail(os_error_text(ec.value()));
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return fail(os_error_text(ELOOP));
}

Result<std::vector<std::string>> list_folder(const fs::path& p) {
  DIR* dir = ::opendir(p.c_str());
  if (!dir) return fail(os_error_text(errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      int err = errno;
      ::closedir(dir);
      if (err != 0) return fail(os_error_text(err));
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

std::string display_text(const fs::path& p) { return utf8::replace_invalid(p.native()); }

}  // namespace platform
