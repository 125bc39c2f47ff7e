#pragma once
// Files and folders. Errors are the operating system's error text.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

namespace fs = std::filesystem;

Status create_folders(const fs::path& p);  // success when it exists already
bool path_exists(const fs::path& p);

// Why reading a file was refused.
enum class ReadFault {
  missing,      // nothing at the path (or a file where a folder of it should be)
  not_regular,  // a folder, FIFO, socket or device (after following symlinks)
  too_large,    // over the reader's size limit
  failed,       // any other error of the system (permissions, I/O, descriptors)
};
struct ReadError {
  ReadFault fault;
  std::string text;  // the system's text for it
};

// Reads a file the program does not own, whole, within a bound: it never waits on a FIFO or a device,
// refuses anything but a regular file (symlinks followed) and any file over max_bytes, reading at most
// max_bytes + 1 bytes of one that grows meanwhile.
std::expected<std::string, ReadError> read_regular_file(const fs::path& p, std::size_t max_bytes);
// The same with a generous limit, for the system's own small files (/proc, /sys).
Result<std::string> read_file(const fs::path& p);
// Creates or truncates a regular file and writes it whole. A symlink at `p` is not followed, and a FIFO,
// device or folder there is refused ("Not a regular file", or the system's text) without waiting on it.
Status write_file(const fs::path& p, std::string_view bytes);
// Creates `p`, which must not exist yet (anything there, a symlink included, fails with "File exists"),
// writes it whole and flushes it to the disk (fsync) before it returns: the temporary of a rename.
Status write_new_file(const fs::path& p, std::string_view bytes);
// Opens a log file for writing (created when missing, emptied when `truncate`): a descriptor the caller closes.
// A FIFO, device or symbolic link planted at the path can neither block the open nor redirect the writes: only
// a regular file is accepted. The refusal reads "Couldn't write {path}: {error}".
Result<int> open_log_file(const fs::path& p, bool truncate);
// Writes all of `bytes` to an open descriptor, through interrupts and short writes.
Status write_all(int fd, std::string_view bytes);
Status replace_file(const fs::path& from, const fs::path& to);  // rename over an existing file in one step
Status sync_folder(const fs::path& folder);
// Removes a file; errors are ignored (for clean-up after a failure).
void remove_file(const fs::path& p);
// The path that writing to `p` reaches: symbolic links at the end of it followed, each relative target
// taken from the link's folder; a link to nothing gives the path it points to.
Result<fs::path> follow_links(const fs::path& p);
Result<std::vector<std::string>> list_folder(const fs::path& p);  // entry names, in the system's order

// Display text of a path: its characters, each invalid UTF-8 part replaced by U+FFFD.
std::string display_text(const fs::path& p);

}  // namespace platform
