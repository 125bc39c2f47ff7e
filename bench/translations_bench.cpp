// Loading the translation catalogue, and a lookup once it is loaded.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "shell/po_reader.h"
#include "shell/text.h"
#include "shell/translations.h"
#include "tests/fakes/fake_app.h"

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
    app->states().manage<shell::Translations>({});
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
    s.app->state<shell::Translations>().lock()->catalogue.reset();
    auto catalogue = shell::load_translations(*s.app);
    benchmark::DoNotOptimize(catalogue);
    if (catalogue.messages.size() != 5000) state.SkipWithError("catalogue not loaded");
  }
}
BENCHMARK(BM_LoadCatalogue)->Unit(benchmark::kMillisecond);

void BM_ReadPo(benchmark::State& state) {
  std::string text = catalogue_text(5000, "Engine");
  for (auto _ : state) benchmark::DoNotOptimize(shell::read_po(text));
}
BENCHMARK(BM_ReadPo)->Unit(benchmark::kMillisecond);

void BM_TrAfterLoad(benchmark::State& state) {
  Setup s;
  shell::load_translations(*s.app);
  for (auto _ : state) benchmark::DoNotOptimize(shell::tr(*s.app, "Message number 2500 of the engine's interface…"));
}
BENCHMARK(BM_TrAfterLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
