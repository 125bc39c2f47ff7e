#pragma once
// URL parsing: scheme lower-cased; for non-special schemes the host stays as written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

struct Url {
  std::string text;                 // the URL as parsed (serialised)
  std::string scheme;               // lower case
  std::optional<std::string> host;  // none when the URL has no authority
  std::optional<std::uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Result<Url> parse_url(std::string_view text);
// file: URL with an empty host or "localhost" to a path; none otherwise.
std::optional<std::filesystem::path> file_url_to_path(const Url& url);

}  // namespace platform
