/*
 * Lists network interfaces with their received byte counts, keeping only those that are up and
 * have a hardware address. parse_proc_net_dev takes each name and its first counter from the
 * /proc/net/dev text. counted_interfaces filters those names through the flags, operstate and
 * address files that the injected reader returns. read_interface_counters backs the reader with
 * the real files below /sys/class/net.
 */
#include "platform/posix/net_counters.h"

#include <climits>

#include "platform/fs.h"
#include "platform/number.h"

namespace platform {

namespace net_counters {

namespace {

// The "up" bit of the interface flags.
constexpr unsigned kIffUp = 0x1;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Flags text such as "0x1003" loses its prefix and is read as hexadecimal (0x1003 & 0x1 is 1, so
// it is up); missing text, unparsable text or a value above UINT_MAX gives none.
std::optional<unsigned> parse_flags(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trim(*text);
  if (t.starts_with("0x")) t.remove_prefix(2);
  auto value = read_unsigned(t, 16);
  if (!value || *value > UINT_MAX) return std::nullopt;
  return static_cast<unsigned>(*value);
}

}  // namespace

std::vector<std::pair<std::string, std::uint64_t>> parse_proc_net_dev(std::string_view text) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    // A last line without a newline is consumed whole.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Header lines have '|' and no counters; an interface line is "name: bytes packets ...".
    auto colon = line.rfind(':');
    if (colon == std::string_view::npos || line.find('|') != std::string_view::npos) continue;
    auto name = trim(line.substr(0, colon));
    auto rest = trim(line.substr(colon + 1));
    // The first field after the colon is the received byte count: "eth0: 1234 56 ..." gives 1234.
    auto received = read_unsigned(rest.substr(0, rest.find(' ')));
    // Lines with an empty name or an unreadable count are skipped.
    if (name.empty() || !received) continue;
    out.emplace_back(std::string(name), *received);
  }
  return out;
}

std::vector<InterfaceCounter> counted_interfaces(std::string_view proc_net_dev, const SysfsReader& sysfs) {
  std::vector<InterfaceCounter> out;
  for (auto& [name, received] : parse_proc_net_dev(proc_net_dev)) {
    auto flags = parse_flags(sysfs(name + "/flags"));
    // Unreadable flags exclude the interface, like a cleared up bit.
    if (!flags || !(*flags & kIffUp)) continue;
    auto oper = sysfs(name + "/operstate");
    // A missing operstate file keeps the interface; only these three states drop it.
    if (oper && (trim(*oper) == "down" || trim(*oper) == "lowerlayerdown" || trim(*oper) == "notpresent")) continue;
    auto address = sysfs(name + "/address");
    if (!address || trim(*address).empty()) continue;
    out.push_back({name, received});
  }
  return out;
}

}  // namespace net_counters

Result<std::vector<InterfaceCounter>> read_interface_counters() {
  auto text = read_file("/proc/net/dev");
  if (!text) return fail(text.error());
  // Any read failure becomes none, which the checks above treat as described.
  return net_counters::counted_interfaces(*text, [](const std::string& relative) -> std::optional<std::string> {
    auto r = read_file("/sys/class/net/" + relative);
    if (!r) return std::nullopt;
    return *r;
  });
}

}  // namespace platform
