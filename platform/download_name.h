#pragma once
// Where a download is saved: a plain file name from what the server or the page suggests, and a path in the
// download folder that no earlier file has.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// A name that is one plain file name: the last part of `suggested` ("a/b.txt" -> "b.txt"), without control
// characters, at most 200 bytes with the extension kept; "download" when nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// The n-th alternative to `name`: "song.wav" -> "song (2).wav", ".hidden" -> ".hidden (2)"; n = 0 gives name.
std::string numbered_name(std::string_view name, unsigned n);

// Creates an empty file in `folder` under `name`, or the first numbered alternative that does not exist yet,
// without ever opening an existing file; gives its path. Fails with "{folder}: {system error}" when none can
// be created.
Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace platform
