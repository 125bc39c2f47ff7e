#pragma once
// Files and folders. Errors are the operating system's error text.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

namespace fs = std::filesystem;

Status create_folders(const fs::path& p);  // success when it exists already
bool path_exists(const fs::path& p);
Result<std::string> read_file(const fs::path& p);
Status write_file(const fs::path& p, std::string_view bytes);  // create or truncate, write whole
// Like write_file, and flushed to the disk (fsync) before it returns.
Status write_file_synced(const fs::path& p, std::string_view bytes);
Status replace_file(const fs::path& from, const fs::path& to);  // rename over an existing file in one step
Status sync_folder(const fs::path& folder);
Result<std::vector<std::string>> list_folder(const fs::path& p);  // entry names, in the system's order

// Display text of a path: its characters, each invalid UTF-8 part replaced by U+FFFD.
std::string display_text(const fs::path& p);
// Replaces each invalid UTF-8 sequence in `bytes` with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace platform
