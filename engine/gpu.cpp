// Graphics-card detection: nvidia-smi's CSV output judged against fixed thresholds, once per process,
// and the stored choice in prefs.json.
#include "engine/gpu.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/fs.h"
#include "platform/number.h"
#include "platform/once.h"
#include "platform/process.h"
#include "services/prefs.h"
#include "services/white_space.h"
#include "platform/utf8.h"

namespace engine {

namespace {

constexpr double kMinComputeCapability = 7.5;
constexpr double kMinDriverVersion = 580.0;

// The one probe of this process; a failed probe is kept like a successful one.
platform::OnceCell<std::optional<GpuInfo>> gpu_probe;

// The once cell's waiting readers that hold no thread: who asked while the probe runs.
struct ProbeWaiters {
  std::mutex m;
  bool running = false;
  bool done = false;
  std::vector<std::function<void(const std::optional<GpuInfo>&)>> waiting;
};
ProbeWaiters probe_waiters;

bool at_least(const std::string& field, double threshold) {
  auto v = platform::read_decimal(field);
  return v && *v >= threshold;  // NaN compares false
}

}  // namespace

bool gpu_pref(platform::App& app) {
  auto prefs = services::read_prefs(app);
  if (!prefs.is_object()) return false;
  auto it = prefs.find("gpu");
  return it != prefs.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> split_csv_fields(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    auto comma = line.find(',');
    fields.emplace_back(services::trim_white_space(line.substr(0, comma)));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

std::optional<GpuInfo> parse_gpu_csv(std::string_view text) {
  // One line per card: only the first non-empty line is judged.
  while (!text.empty()) {
    auto lf = text.find('\n');
    auto line = services::trim_white_space(text.substr(0, lf));
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (line.empty()) continue;
    auto fields = split_csv_fields(line);
    if (fields.size() != 3) return std::nullopt;
    return GpuInfo{fields[0], at_least(fields[2], kMinComputeCapability), at_least(fields[1], kMinDriverVersion)};
  }
  return std::nullopt;
}

std::optional<GpuInfo> detect_gpu(std::chrono::milliseconds limit) {
  platform::ProcessBuilder b;
  b.program = "nvidia-smi";
  b.args = {"--query-gpu=name,driver_version,compute_cap", "--format=csv,noheader"};
  b.in = platform::Stdio::null();
  b.out = platform::Stdio::pipe();
  b.err = platform::Stdio::pipe();
  auto run = platform::run_and_capture(b, limit);
  // Not installed, cut short by the limit, or a non-zero exit: no usable card.
  if (!run || !run->exit_code || *run->exit_code != 0) return std::nullopt;
  return parse_gpu_csv(platform::utf8::replace_invalid(run->out));
}

std::optional<GpuInfo> read_gpu_probe() {
  return gpu_probe.get_or_init([] { return detect_gpu(); });
}

void with_gpu_probe(platform::TaskPool& pool, std::function<void(const std::optional<GpuInfo>&)> answer) {
  std::unique_lock l(probe_waiters.m);
  if (probe_waiters.done) {
    l.unlock();
    answer(read_gpu_probe());  // the cell is filled: no wait
    return;
  }
  probe_waiters.waiting.push_back(std::move(answer));
  if (probe_waiters.running) return;
  probe_waiters.running = true;
  l.unlock();
  pool.run_blocking_then<std::optional<GpuInfo>>([] { return read_gpu_probe(); },
                                                 [](std::expected<std::optional<GpuInfo>, platform::JoinError> probe) {
    // A probe that ended abnormally answers no card and leaves the cell empty, so a later caller probes again.
    std::optional<GpuInfo> result = probe ? *probe : std::nullopt;
    std::vector<std::function<void(const std::optional<GpuInfo>&)>> waiting;
    {
      std::lock_guard g(probe_waiters.m);
      probe_waiters.done = probe.has_value();
      probe_waiters.running = false;
      waiting.swap(probe_waiters.waiting);
    }
    for (auto& w : waiting) {
      try {
        w(result);
      } catch (...) {
        // One failed answer must not keep the others from theirs.
      }
    }
  });
}

}  // namespace engine
