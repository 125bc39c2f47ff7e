#pragma once
// Reading the interface counters from /proc/net/dev and /sys/class/net, as pure functions over the file texts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net.h"

namespace platform::net_counters {

// Each interface of a /proc/net/dev text with its received bytes, in the file's order.
std::vector<std::pair<std::string, std::uint64_t>> parse_proc_net_dev(std::string_view text);

// Reads a file below /sys/class/net, e.g. "eth0/flags"; none when it cannot be read.
using SysfsReader = std::function<std::optional<std::string>(const std::string& relative)>;

// The interfaces of `proc_net_dev` that are up (IFF_UP, and not reported down) and have a hardware address.
std::vector<InterfaceCounter> counted_interfaces(std::string_view proc_net_dev, const SysfsReader& sysfs);

}  // namespace platform::net_counters
