// The skin catalogue's hot paths, each beside its baseline in the same run: parsing a 2 MiB
// catalogue of 5,000 skins against one plain substring scan of the same text (target: at most
// 10x), parsing a 2 MiB catalogue of empty objects (a hostile document) against a plain scan of
// the same bytes for '{' (target: at most 20x), and downloading a 50 MiB package from the loopback
// server into a skins folder (transfer, flushed partial file, archive check, rename) against a bare
// client GET of it (target: at most 1.3x).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "BenchDataFolder.h"
#include "dialogs/SkinCatalog.h"
#include "lib/text/Utf.h"
#include "platform/net/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

constexpr size_t kCatalogBytes = 2u << 20;
constexpr int kCatalogSkins = 5000;
constexpr size_t kPackageBytes = 50u << 20;

// 5,000 skins with every field, padded with blanks to 2 MiB.
const std::string& CatalogDocument() {
  static const std::string doc = [] {
    std::string d = "{\n  \"format\": \"zelvo-skin-catalog/1\",\n  \"skins\": [\n";
    for (int i = 0; i < kCatalogSkins; ++i) {
      const std::string n = std::to_string(i);
      d += "    { \"id\": \"skin-" + n + "\", \"title\": \"Skin number " + n +
           " 皮肤\", \"version\": \"1." + n + "\", \"author\": \"Author " + n +
           "\", \"designShortEdge\": 1440, \"engineMin\": 1, \"sizeBytes\": " +
           std::to_string(1000000 + i) +
           ", \"md5\": \"0123456789ABCDEF0123456789abcdef\", \"downloadUrl\": "
           "\"https://skins.example/packages/skin-" +
           n + ".zip\" }" + (i + 1 < kCatalogSkins ? "," : "") + "\n";
    }
    d += "  ]\n}\n";
    if (d.size() < kCatalogBytes) d.insert(d.size() - 3, kCatalogBytes - d.size(), ' ');
    return d;
  }();
  return doc;
}

// Empty objects up to 2 MiB, one skin at the end.
const std::string& EmptyObjectsDocument() {
  static const std::string doc = [] {
    std::string d = "{ \"format\": \"zelvo-skin-catalog/1\", \"skins\": [";
    const std::string last = "{ \"id\": \"Last\" }] }";
    while (d.size() + 3 + last.size() <= kCatalogBytes) d += "{},";
    return d + last;
  }();
  return doc;
}

void BM_CatalogParse5000Skins(benchmark::State& state) {
  const std::string& doc = CatalogDocument();
  SkinCatalog catalog("https://skins.example/");
  for (auto _ : state) {
    if (!catalog.Parse(doc) || catalog.Entries().size() != kCatalogSkins)
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(catalog.Entries().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CatalogParse5000Skins)->Unit(benchmark::kMillisecond);

// The least any reading of the document does: one pass of a substring search over all of it.
void BM_PlainSubstringScan(benchmark::State& state) {
  const std::string_view doc = CatalogDocument();
  for (auto _ : state) {
    size_t at = doc.find("\"no-such-key\"");
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_PlainSubstringScan)->Unit(benchmark::kMillisecond);

void BM_CatalogParse2MiBEmptyObjects(benchmark::State& state) {
  const std::string& doc = EmptyObjectsDocument();
  SkinCatalog catalog("https://skins.example/");
  for (auto _ : state) {
    if (!catalog.Parse(doc) || catalog.Entries().size() != 1) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(catalog.Entries().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_CatalogParse2MiBEmptyObjects)->Unit(benchmark::kMillisecond);

// The least a reading of that document does: one pass over its bytes counting '{'.
void BM_PlainBraceScan(benchmark::State& state) {
  const std::string_view doc = EmptyObjectsDocument();
  for (auto _ : state) {
    size_t braces = 0;
    for (const char c : doc) braces += c == '{';
    benchmark::DoNotOptimize(braces);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_PlainBraceScan)->Unit(benchmark::kMillisecond);

// A skin package of 50 MiB (a stored picture of noise beside the manifest), served once.
ztest::LoopbackHttpServer& Server() {
  static ztest::LoopbackHttpServer* server = [] {
    bench::UseTemporaryDataFolder();
    setenv("no_proxy", "127.0.0.1", 1);
    const std::filesystem::path zip =
        std::filesystem::path(bench::TemporaryDataFolder()) / "package.zip";
    std::string noise(kPackageBytes, '\0');
    uint32_t x = 2463534242u;
    for (char& c : noise) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    if (!ztest::WriteStoredZip(zip.string(), {{"skin.json", "{ \"format\": \"zelvo-skin/1\" }"},
                                              {"images/noise.png", noise}}))
      std::abort();
    auto* s = new ztest::LoopbackHttpServer();
    if (!s->Start()) std::abort();
    ztest::HttpResponse package;
    package.body = ztest::ReadFile(zip);
    s->Serve("/skins/Noise.zip", package);
    return s;
  }();
  return *server;
}

void BM_DownloadSkin50MiB(benchmark::State& state) {
  const SkinCatalog catalog(Server().Url("/"));
  const std::u16string folder = Utf8ToWide(bench::TemporaryDataFolder() + "/skins");
  for (auto _ : state) {
    std::string code;
    if (!catalog.DownloadSkin(u"Noise", u"", folder, &code, nullptr, nullptr, 0))
      state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kPackageBytes));
}
BENCHMARK(BM_DownloadSkin50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareClientGet50MiB(benchmark::State& state) {
  znet::HttpRequest request;
  request.url = Server().Url("/skins/Noise.zip");
  request.maxBodyBytes = SkinCatalog::kMaxPackageBytes;
  for (auto _ : state) {
    const znet::HttpResult r = znet::HttpClient::Instance().Get(request);
    if (!r.ok) state.SkipWithError("transfer failed");
    benchmark::DoNotOptimize(r.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kPackageBytes));
}
BENCHMARK(BM_BareClientGet50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
