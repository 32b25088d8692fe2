// Reading a settings.json of about 750 KB whose font schemes list 34,000 skin ids (each id may
// belong to one scheme only, so every id is checked against all kept before it), and loading a
// settings.json of 1 MiB against reading its bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"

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

// A settings.json of 1 MiB: a long member the program does not know (a list of 40,000 quoted
// texts) before the program's own keys. The load reads the file once into its members; it is
// held against reading the same bytes (target: at most 10 times as long).
constexpr size_t kLoadFileBytes = 1u << 20;

std::string OneMebibyteSettingsText() {
  std::string text = "{\n  \"history\": [";
  const std::string own = SettingsStore::BuildText(AppSettings{}).substr(1);  // without its '{'
  for (int i = 0; text.size() + own.size() + 40 < kLoadFileBytes; ++i) {
    text += "\"item " + std::to_string(i) + " of the history\", ";
  }
  text += "\"\"],";
  text += own;
  return text;
}

// The file in a folder of its own for the run.
class SettingsFile {
 public:
  SettingsFile() {
    folder_ = std::filesystem::temp_directory_path() /
              ("zelvo-bench-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    path_ = folder_ / "settings.json";
    std::ofstream(path_, std::ios::binary) << OneMebibyteSettingsText();
  }
  ~SettingsFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::u16string Path() const { return Utf8ToWide(path_.string()); }
  uint64_t Size() const { return std::filesystem::file_size(path_); }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

void BM_SettingsLoad1MiB(benchmark::State& state) {
  const SettingsFile file;
  SettingsStore store(file.Path());
  for (auto _ : state) {
    AppSettings s;
    benchmark::DoNotOptimize(store.Load(s));
    benchmark::DoNotOptimize(s.gaplessEnabled);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Size()));
}
BENCHMARK(BM_SettingsLoad1MiB)->Unit(benchmark::kMicrosecond);

// The baseline: the same file's bytes read into memory.
void BM_SettingsFileBytes1MiB(benchmark::State& state) {
  const SettingsFile file;
  for (auto _ : state) {
    std::string bytes;
    benchmark::DoNotOptimize(zfs::ReadWholeFile(file.Path(), &bytes));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.Size()));
}
BENCHMARK(BM_SettingsFileBytes1MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
