#pragma once
// The command access list: manifests, grants and the resolved table, and the check against it.
#include <string>

#include "platform/acl.h"

namespace config {

platform::AccessList build_access_list();
// Refuses with "Command {key} not allowed by ACL".
platform::Status check_access(const platform::AccessList& list, const std::string& key, const std::string& window,
                              const std::string& webview, const platform::PageOrigin& origin);

}  // namespace config
