// Loading the artist catalogue (read, inflate, scan the JSON, index the names) against a bare
// inflate of the same zlib stream: the shipped catalogue and a generated one of 16 MiB; then the
// search for names inside texts in each.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/CatalogFile.h"

namespace {

constexpr size_t kHeaderBytes = 16;

// A deterministic catalogue of realistic objects filling the 16 MiB limit.
std::string GeneratedJson() {
  static const char* kSyllables[] = {"ka", "ri", "mo", "ne", "sa", "lu", "to", "vi",
                                     "da", "re", "an", "el", "or", "us", "ta", "mi"};
  static const char* kRegions[] = {"zh", "ja", "ko", "en"};
  static const char* kGenders[] = {"m", "f", "mf"};
  uint64_t seed = 0x2545F4914F6CDD1DULL;
  const auto next = [&seed](uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  const auto word = [&](int syllables) {
    std::string w;
    for (int i = 0; i < syllables; ++i) w += kSyllables[next(16)];
    w[0] = static_cast<char>(w[0] - 32);
    return w;
  };
  const auto han = [&](int chars) {
    std::string s;
    for (int i = 0; i < chars; ++i)
      AppendUtf8CodePoint(s, 0x4E00 + static_cast<char32_t>(next(6000)));
    return s;
  };
  std::string json = "{\"artists\":[\n";
  for (int i = 0;; ++i) {
    std::string obj = "{\"name\":\"" + word(2) + " " + word(3) + " " + std::to_string(i) +
                      "\",\"region\":\"" + kRegions[next(4)] + "\",\"gender\":\"" +
                      kGenders[next(3)] + "\",\"kind\":\"" + (next(2) ? "solo" : "group") +
                      "\",\"aliases\":[\"" + han(3) + std::to_string(i) + "\",\"" + word(4) + " " +
                      std::to_string(i) + "\"],\"albums\":[\"" + word(2) + " " + word(3) + "\",\"" +
                      han(4) + "\",\"" + word(3) + " " + std::to_string(i) + "\"]},\n";
    if (json.size() + obj.size() + 3 > kMaxCatalogJsonBytes) break;
    json += obj;
  }
  json.resize(json.size() - 2);  // the last ",\n"
  json += "\n]}";
  return json;
}

// The shipped catalogue beside the executable and a generated one in a temporary folder.
struct CatalogFile {
  std::filesystem::path dir;
  std::u16string path;
  std::string bytes;
  size_t length = 0;

  explicit CatalogFile(bool shipped) {
    if (shipped) {
      path = FindCatalogFile();
      std::ifstream in(std::filesystem::path(WideToUtf8(path)), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      std::string tmpl = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
      if (mkdtemp(tmpl.data())) dir = tmpl;
      bytes = PackCatalogJson(GeneratedJson());
      std::ofstream(dir / "catalog.dat", std::ios::binary) << bytes;
      path = Utf8ToWide((dir / "catalog.dat").string());
    }
    length = UnpackCatalogBlob(bytes).size();
  }
  ~CatalogFile() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

const CatalogFile& Shipped() {
  static const CatalogFile file(true);
  return file;
}

const CatalogFile& Generated() {
  static const CatalogFile file(false);
  return file;
}

void BareInflate(benchmark::State& state, const std::string& bytes, size_t length) {
  std::string out(length, '\0');
  for (auto _ : state) {
    uLongf outLen = length;
    uLong inLen = bytes.size() - kHeaderBytes;
    const int rc = uncompress2(reinterpret_cast<Bytef*>(out.data()), &outLen,
                               reinterpret_cast<const Bytef*>(bytes.data() + kHeaderBytes), &inLen);
    if (rc != Z_OK) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

// Reads the file, inflates it and indexes it; releasing the catalogue is not timed (the program
// loads it once and keeps it to the end).
void Load(benchmark::State& state, const std::u16string& path, size_t length) {
  for (auto _ : state) {
    auto catalog = std::make_unique<ArtistCatalog>(path);
    if (!catalog->IsLoaded()) state.SkipWithError("catalogue did not load");
    benchmark::DoNotOptimize(catalog->ArtistCount());
    state.PauseTiming();
    catalog.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void BM_ShippedBareInflate(benchmark::State& state) {
  BareInflate(state, Shipped().bytes, Shipped().length);
}
void BM_ShippedLoad(benchmark::State& state) { Load(state, Shipped().path, Shipped().length); }
void BM_Generated16MiBBareInflate(benchmark::State& state) {
  BareInflate(state, Generated().bytes, Generated().length);
}
void BM_Generated16MiBLoad(benchmark::State& state) {
  Load(state, Generated().path, Generated().length);
}

// Names looked for at every position of texts as a scan meets them (file stems, folder names,
// credits) that mostly name no artist of the catalogue: the shipped one and the generated one.
void FindNames(benchmark::State& state, const std::u16string& path) {
  ArtistCatalog catalog(path);
  if (!catalog.IsLoaded()) state.SkipWithError("catalogue did not load");
  std::vector<std::u16string> texts;
  for (int i = 0; i < 64; ++i)
    texts.push_back(Utf8ToWide(std::to_string(i % 20 + 1) + " - Song " + std::to_string(i * 37) +
                               " (Live at the Hall) [Artist " + std::to_string(i) +
                               " feat. Guest " + std::to_string(i % 7) + "]"));
  std::vector<std::u16string> found;
  for (auto _ : state) {
    for (const std::u16string& text : texts) {
      found.clear();
      benchmark::DoNotOptimize(catalog.AddNamesInText(text, found));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
void BM_ShippedFindNames(benchmark::State& state) { FindNames(state, Shipped().path); }
void BM_Generated16MiBFindNames(benchmark::State& state) { FindNames(state, Generated().path); }

BENCHMARK(BM_ShippedBareInflate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShippedLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Generated16MiBBareInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generated16MiBLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShippedFindNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Generated16MiBFindNames)->Unit(benchmark::kMicrosecond);

}  // namespace
