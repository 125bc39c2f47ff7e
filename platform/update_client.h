#pragma once
// The update client: release manifest over HTTPS, minisign-verified download, installer start.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

class App;

// A check configuration, preloaded from the application's updater settings.
struct UpdateCheck {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public key file
  std::string install_mode = "passive";
  std::string current_version;
  std::vector<std::string> args;  // the program's arguments, without the program path
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string bundle_type = "unknown";
  std::string ca_file;  // extra trusted certificates (tests); empty: the system's
  std::size_t max_package_bytes = std::size_t{1} << 30;  // a larger package is refused while it downloads
  // Whole exchanges, from connecting to the body's last byte, redirects included; the session's own time-out
  // bounds each wait for a byte as well.
  std::chrono::seconds manifest_deadline{60};
  std::chrono::seconds package_deadline{3600};
  // Called with the package's path between its signature check and the installer start (tests: a file put
  // there must change nothing).
  std::function<void(const std::filesystem::path&)> before_installer_start;
  // Called once the verified installer has started; the default ends the process with exit code 0.
  std::function<void()> after_install_started;
};

struct UpdateRelease {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

UpdateCheck new_update_check(App& app);
// Replaces the whole endpoint list with the URLs as parsed; every URL must be https.
Status set_update_endpoints(UpdateCheck& check, const std::vector<std::string>& urls);
// Validates the configuration (endpoints present, public key readable).
Result<UpdateCheck> finish_update_check(UpdateCheck check);
// None when no newer release exists (or the server answered 204). A manifest over 1 MiB is refused, and at
// most 5 redirects are followed.
Result<std::optional<UpdateRelease>> check_for_update(const UpdateCheck& check);
// Downloads into a private temporary folder (at most `max_package_bytes`, within `package_deadline`), verifies
// the file and starts that same open file as the installer; returns only with an error (or when
// after_install_started returns). The folder is removed on every way out but a started installer, also when the
// process ends meanwhile.
Status install_update(const UpdateCheck& check, const UpdateRelease& release,
                      const std::function<void(std::size_t, std::optional<std::size_t>)>& on_chunk,
                      const std::function<void()>& on_download_finished);

// Pure parts, exposed for tests.
std::string fill_update_placeholders(const std::string& url, const UpdateCheck& check);
// <0, 0, >0 like strcmp; none when either text is not a semantic version.
std::optional<int> compare_semver(const std::string& a, const std::string& b);
// From a manifest text: the release for this platform, none when not newer, an error when unusable.
Result<std::optional<UpdateRelease>> read_release_manifest(const std::string& text, const UpdateCheck& check);

}  // namespace platform
