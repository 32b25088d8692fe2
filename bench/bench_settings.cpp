// Reading a settings.json of about 750 KB whose font schemes list 34,000 skin ids (each id may
// belong to one scheme only, so every id is checked against all kept before it).
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"

namespace {

constexpr int kSchemes = 4;
constexpr int kIdsPerScheme = 8'500;

std::string LargeSettingsText() {
  AppSettings s;
  for (int k = 0; k < kSchemes; ++k) {
    SkinFontScheme scheme;
    scheme.id = "scheme-" + std::to_string(k);
    scheme.name = u"Scheme";
    for (int i = 0; i < kIdsPerScheme; ++i) {
      scheme.skinIds.push_back(Utf8ToWide("skin-" + std::to_string(k * kIdsPerScheme + i)));
    }
    s.skinFontSchemes.push_back(std::move(scheme));
  }
  return SettingsStore::BuildText(s);
}

void BM_SettingsReadManySkinIds(benchmark::State& state) {
  const std::string text = LargeSettingsText();
  size_t ids = 0;
  for (auto _ : state) {
    const AppSettings s = SettingsStore::ParseText(text);
    ids = 0;
    for (const auto& scheme : s.skinFontSchemes) ids += scheme.skinIds.size();
    benchmark::DoNotOptimize(ids);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["ids"] = static_cast<double>(ids);
}
BENCHMARK(BM_SettingsReadManySkinIds)->Unit(benchmark::kMillisecond);

}  // namespace
