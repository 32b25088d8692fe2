// Skin packages: opening a ZIP skin must cost little more than libzip reading every entry, the
// stylesheet parse must stay linear in the number of rules, and the load of the largest sheet the
// caps accept (manifest, parse and every declaration applied to its visuals) must cost at most
// three times parsing the same text alone.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lib/text/Utf.h"
#include "skin/SkinPackage.h"
#include "skin/SkinPackageSource.h"
#include "skin/SkinStylesheet.h"
#include "support/ZipFixtures.h"

namespace {

constexpr int kZipEntries = 100;
constexpr size_t kZipBytes = 10u << 20;

// A 100-entry ZIP of about 10 MB, images-like (incompressible) data, built once.
const std::string& SkinZip() {
  static const std::string path = [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zelvo-bench-skin-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("zelvo-bench-skin-" + std::to_string(getpid())),
          ec);
    });
    std::mt19937 rng(7);
    std::vector<ztest::ZipFixtureEntry> entries;
    entries.push_back({"Skin/skin.json", "{ \"format\": \"zelvo-skin/1\", \"roles\": [] }"});
    entries.push_back({"Skin/theme.css", "[data-role=\"main.window\"] { color: #fff }", true});
    const size_t each = kZipBytes / (kZipEntries - 2);
    for (int i = 2; i < kZipEntries; ++i) {
      std::string data(each, '\0');
      for (char& c : data) c = static_cast<char>(rng());
      entries.push_back({"Skin/images/image" + std::to_string(i) + ".png", std::move(data), true});
    }
    const std::string zip = (dir / "skin.zip").string();
    if (!ztest::WriteZipFixture(zip, entries)) std::abort();
    return zip;
  }();
  return path;
}

void BM_SkinOpenZip(benchmark::State& state) {
  const std::u16string path = Utf8ToWide(SkinZip());
  for (auto _ : state) {
    SkinPackageSource source;
    if (!source.OpenZip(path, nullptr)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(source.entries.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kZipBytes);
}
BENCHMARK(BM_SkinOpenZip)->Unit(benchmark::kMillisecond);

// The floor: libzip alone reading every entry into memory and keeping it, as a skin source must.
void BM_BareLibzipReadAll(benchmark::State& state) {
  const std::string path = SkinZip();
  for (auto _ : state) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    const zip_int64_t n = zip_get_num_entries(za, 0);
    std::vector<std::string> kept;
    kept.reserve(static_cast<size_t>(n));
    size_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
      std::string bytes(st.size, '\0');
      zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
      total += static_cast<size_t>(zip_fread(f, bytes.data(), st.size));
      zip_fclose(f);
      kept.push_back(std::move(bytes));
    }
    zip_discard(za);
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kZipBytes);
}
BENCHMARK(BM_BareLibzipReadAll)->Unit(benchmark::kMillisecond);

std::string GeneratedStylesheet(int rules) {
  std::string text = ":root { --accent: #ff8800; --row-height: 30px }\n";
  for (int i = 0; i < rules; ++i) {
    const std::string id = "main.r" + std::to_string(i);
    text += "/* rule " + std::to_string(i) + " */\n[data-role=\"" + id + "\"]" +
            (i % 3 == 0 ? ":hover" : "") + ", [data-role=\"" + id + ".alt\"] {\n" +
            "  color: var(--accent);\n  width: " + std::to_string(i % 400) +
            "px;\n  background-image: url(images/" + id + ".png);\n  --parent: main.window;\n}\n";
  }
  return text;
}

void BM_StylesheetParse(benchmark::State& state) {
  const std::string text = GeneratedStylesheet(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    SkinStylesheet sheet;
    sheet.Parse(text);
    benchmark::DoNotOptimize(sheet.rules.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StylesheetParse)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The largest sheet the caps accept: 4096 selectors over 64 visuals sharing one block of 64
// declarations (every declaration application the caps allow), well-formed CSS properties.
std::string SheetAtTheCaps() {
  constexpr size_t kIds = 64;
  const size_t declarations = 64;
  const size_t selectors = SkinStylesheet::kMaxDeclarationApplications / declarations;
  std::string text;
  for (size_t i = 0; i < selectors; ++i) {
    if (i) text += ",\n";
    text += "[data-role=\"main.v" + std::to_string(i % kIds) + "\"]";
  }
  text += " {\n";
  const char* const names[] = {"width", "height",  "left",    "top",
                               "color", "opacity", "z-index", "--parent"};
  for (size_t i = 0; i < declarations; ++i) {
    const char* name = names[i % std::size(names)];
    text += std::string("  ") + name + ": " +
            (std::string(name) == "--parent" ? "main.window"
             : std::string(name) == "color"  ? "#102030"
                                             : std::to_string(i % 50)) +
            ";\n";
  }
  return text + "}\n";
}

// The largest ordinary sheet the caps accept: one block of its own per rule, as many rules as
// the cap allows, over every visual id the cap leaves beside the window (under 1 MB).
std::string RulesAtTheCaps() {
  std::string text;
  for (size_t i = 0; i < SkinStylesheet::kMaxRules; ++i) {
    text += "[data-role=\"main.v" + std::to_string(i % (SkinStylesheet::kMaxVisualIds - 1)) +
            "\"] { width: " + std::to_string(i % 90) + "; height: 20 }\n";
  }
  return text;
}

// Arg 0 or 2: the shared-block sheet or the ordinary one.
std::string CapsSheet(int64_t variant) { return variant < 2 ? SheetAtTheCaps() : RulesAtTheCaps(); }

const std::string& CapsSkinFolder(int64_t variant) {
  static std::string folders[2];
  std::string& folder = folders[variant < 2 ? 0 : 1];
  if (!folder.empty()) return folder;
  folder = [variant] {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("zelvo-bench-skin-caps-" + std::to_string(getpid())) /
                                      std::to_string(variant < 2 ? 0 : 1);
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                      ("zelvo-bench-skin-caps-" + std::to_string(getpid())),
                                  ec);
    });
    const auto write = [&](const char* name, const std::string& bytes) {
      FILE* f = std::fopen((dir / name).c_str(), "wb");
      if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
      std::fclose(f);
    };
    write("skin.json",
          "{ \"format\": \"zelvo-skin/1\", \"roles\": [{ \"id\": \"main.window\", "
          "\"kind\": \"window\" }] }");
    write("theme.css", CapsSheet(variant));
    return dir.string();
  }();
  return folder;
}

// Arg 0: parsing the shared-block sheet alone; 1: loading its skin (read, parse, build the
// visuals); 2 and 3: the same for the ordinary sheet at the rule cap.
void BM_StylesheetAtTheCaps(benchmark::State& state) {
  const std::string text = CapsSheet(state.range(0));
  const std::u16string folder = Utf8ToWide(CapsSkinFolder(state.range(0)));
  for (auto _ : state) {
    if (state.range(0) % 2 == 0) {
      SkinStylesheet sheet;
      sheet.Parse(text);
      benchmark::DoNotOptimize(sheet.rules.size());
      continue;
    }
    SkinPackage package;
    if (!package.source.OpenFolder(folder, &package.error) || !package.Load() ||
        !package.FinishLoad()) {
      state.SkipWithError("the skin at the caps did not load");
      break;
    }
    benchmark::DoNotOptimize(package.visuals.size());
  }
  state.counters["sheetBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_StylesheetAtTheCaps)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
