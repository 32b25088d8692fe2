// IsPlayableAudio over many small files in the page cache, against the floor of opening and
// reading the same files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "media/PlayableAudio.h"
#include "platform/fs/File.h"

namespace {

constexpr int kFiles = 10000;

// 10,000 files: MPEG frames under .mp3, a FLAC head under .flac, and HTML under .mp3.
struct Corpus {
  std::filesystem::path dir;
  std::vector<std::u16string> paths;
  ~Corpus() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Corpus() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    const std::string mp3 = frame + frame + frame + frame;
    const std::string flac = "fLaC" + std::string(2000, '\0');
    const std::string html = "<!DOCTYPE html>" + std::string(1000, ' ');
    for (int i = 0; i < kFiles; ++i) {
      const int kind = i % 10;
      const std::string name = std::to_string(i) + (kind == 9 ? ".flac" : ".mp3");
      const auto path = dir / name;
      std::ofstream(path, std::ios::binary) << (kind == 9 ? flac : (kind == 8 ? html : mp3));
      paths.push_back(Utf8ToWide(path.string()));
    }
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

void BM_IsPlayableAudio(benchmark::State& state) {
  Corpus& c = TheCorpus();
  int64_t playable = 0;
  for (auto _ : state) {
    for (const auto& p : c.paths) playable += MediaSource::IsPlayableAudio(p);
  }
  benchmark::DoNotOptimize(playable);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_IsPlayableAudio)->Unit(benchmark::kMillisecond);

// The floor: open, read the first 64 KiB and close each file.
void BM_OpenReadFloor(benchmark::State& state) {
  Corpus& c = TheCorpus();
  std::vector<char> buf(65536);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& p : c.paths) {
      zfs::File f;
      if (f.Open(p, zfs::OpenMode::Read)) bytes += f.ReadAt(0, buf.data(), buf.size());
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_OpenReadFloor)->Unit(benchmark::kMillisecond);

}  // namespace
