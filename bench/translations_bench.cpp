// Loading the translation catalogue, and a lookup once it is loaded.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "services/po_reader.h"
#include "services/text.h"
#include "services/translations.h"
#include "tests/fakes/fake_app.h"

// Every allocation in this program is counted, so that a benchmark can report its allocations per call.
std::atomic<std::uint64_t> g_allocations{0};

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Not inlined: the compiler would otherwise see free() meet a pointer from operator new, and warn.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

std::string catalogue_text(int entries, const char* prefix) {
  std::string text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  for (int i = 0; i < entries; ++i) {
    std::string n = std::to_string(i);
    text += "#: mix_riveter/ui/view.py:" + n + "\n";
    text += "msgid \"Message number " + n + " of the engine's interface…\"\n";
    text += "msgstr \"" + std::string(prefix) + " Nachricht Nummer " + n + " der Oberfläche…\"\n\n";
  }
  return text;
}

struct Setup {
  Setup() {
    app = std::make_shared<fakes::FakeApp>();
    app->states().manage<services::Translations>({});
    auto engine = app->fake_folders().resource / "resources/app/mix_riveter/locale";
    auto user = app->fake_folders().config / "translations";
    auto cache = app->fake_folders().data / "cache";
    for (const auto& d : {engine, user, cache}) fs::create_directories(d);
    std::ofstream(engine / "de.po") << catalogue_text(5000, "Engine");
    std::ofstream(user / "de.po") << catalogue_text(500, "User");
    std::ofstream(cache / "ui-prefs.json") << R"({"language": "de"})";
  }
  std::shared_ptr<fakes::FakeApp> app;
};

void BM_LoadCatalogue(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    s.app->state<services::Translations>().lock()->catalogue.reset();
    auto catalogue = services::load_translations(*s.app);
    benchmark::DoNotOptimize(catalogue);
    if (catalogue.messages.size() != 5000) state.SkipWithError("catalogue not loaded");
  }
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);

void BM_ReadPo(benchmark::State& state) {
  std::string text = catalogue_text(5000, "Engine");
  for (auto _ : state) benchmark::DoNotOptimize(services::read_po(text));
}
BENCHMARK(BM_ReadPo)->Unit(benchmark::kMillisecond);

// A lookup once the catalogue is loaded, for a message it translates and for one it does not; `allocs` is
// the allocations per call, the returned text's own included.
void BM_TrAfterLoad(benchmark::State& state, const char* message, const char* expected) {
  Setup s;
  services::load_translations(*s.app);
  if (services::tr(*s.app, message) != expected) state.SkipWithError("unexpected text");
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(services::tr(*s.app, message));
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_TrAfterLoad, translated, "Message number 2500 of the engine's interface…",
                  "Engine Nachricht Nummer 2500 der Oberfläche…")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TrAfterLoad, untranslated, "A message the catalogue does not hold…",
                  "A message the catalogue does not hold…")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
