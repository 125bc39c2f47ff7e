// Placeholder until command access control lands: local content may call anything, remote content nothing.
#include "config/access_list.h"

namespace config {

platform::AccessList build_access_list() { return {}; }
platform::Status check_access(const platform::AccessList&, const std::string& key, const std::string&,
                              const std::string&, const platform::PageOrigin& origin) {
  if (origin.local) return {};
  return platform::fail("Command " + key + " not allowed by ACL");
}

}  // namespace config
