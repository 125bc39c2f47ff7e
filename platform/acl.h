#pragma once
// Command access control: permissions, manifests, grants and the resolved command table.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/result.h"
#include "platform/url.h"

namespace platform {

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};
struct Manifest {
  std::string name;
  std::vector<Permission> permissions;
  std::optional<PermissionSet> default_set;  // identifier "default"
};

struct LocalContext {};
struct RemoteContext {
  std::string url_pattern;
};
using AclContext = std::variant<LocalContext, RemoteContext>;

struct Grant {
  std::string identifier;
  std::vector<std::string> windows;  // glob patterns
  std::vector<std::string> webviews;
  AclContext context;
  std::vector<std::string> permissions;  // "manifest:identifier", or a bare identifier of the application's own
};

struct ResolvedEntry {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  AclContext context;
};

struct AccessList {
  std::vector<Manifest> manifests;
  std::vector<Grant> grants;
  std::map<std::string, std::vector<ResolvedEntry>> allowed;  // command key -> entries
  std::map<std::string, std::vector<ResolvedEntry>> denied;
};

// Where the calling page came from: the embedded page set, or a remote URL, parsed once where it is read.
struct PageOrigin {
  bool local = false;
  std::optional<Url> url;  // for remote pages; none when the page has no URL that is granted anything
};

}  // namespace platform
