// Skin switching and the skin list.
// - Switching A -> B -> A between two generated skins of 60 visuals (with pictures) through the
//   application object must cost at most 1.5 times the first load of the same skin in the same run
//   (BM_FirstLoad against BM_Switch, both per load).
// - Listing 200 skins (100 folders, 100 ZIP archives of 2 MB) must cost at most twice a bare
//   listing of both folders that opens every archive's central directory once (BM_ListSkins
//   against BM_BareListing).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/SkinApp.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "skin/SkinFolders.h"
#include "support/ImageFixtures.h"
#include "support/ZipFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVisuals = 60;
constexpr int kImages = 20;
constexpr int32_t kImageSide = 128;
constexpr int kFolderSkins = 100;
constexpr int kZipSkins = 100;
constexpr size_t kZipBytes = 2u << 20;

// Only computes the path; the fixtures create what they need below it. The process id keeps
// parallel runs from sharing or deleting each other's files.
fs::path Root() {
  return fs::temp_directory_path() / ("zelvo-bench-skinswitch-" + std::to_string(getpid()));
}

void WriteText(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// Both fixtures call this, in whichever order the benchmarks run, and the flag keeps the handler
// from being registered twice. The error_code overload keeps a failed removal from throwing during
// exit.
void RemoveRootAtExit() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(Root(), ec);
  });
}

std::string Manifest(const std::string& id) {
  std::string roles = "{ \"id\": \"main.window\", \"kind\": \"window\" }";
  // Starts at 1 because the window is already listed: with 59 buttons the manifest has 60 roles,
  // matching the ids main.v1 to main.v59 that the stylesheet uses.
  for (int i = 1; i < kVisuals; ++i)
    roles += ", { \"id\": \"main.v" + std::to_string(i) + "\", \"kind\": \"button\" }";
  return "{ \"format\": \"zelvo-skin/1\", \"id\": \"" + id + "\", \"title\": \"" + id +
         "\", \"roles\": [" + roles + "] }";
}

// The manifest id is the folder's own name. Picture i uses seed + i, so two skins share no picture
// seed as long as their seeds are at least kImages apart: A uses 1 to 20 and B 100 to 119.
void WriteSwitchSkin(const fs::path& folder, uint32_t seed) {
  WriteText(folder / "skin.json", Manifest(folder.filename().string()));
  std::string css = "[data-role=\"main.window\"] { width: 600px; height: 300px }\n";
  for (int i = 0; i < kImages; ++i) {
    const ztest::RgbaPicture photo =
        ztest::MakePhotograph(kImageSide, kImageSide, seed + static_cast<uint32_t>(i), true);
    WriteText(folder / "img" / (std::to_string(i) + ".png"),
              ztest::EncodePng(photo, ztest::PngVariant::Rgba8));
  }
  // The visuals stand in one row inside the 600-pixel window: the last, 59, starts at 531 and ends
  // at 555. Pictures repeat every 20 visuals, so main.v1, main.v21 and main.v41 all name 1.png.
  for (int v = 1; v < kVisuals; ++v) {
    css += "[data-role=\"main.v" + std::to_string(v) +
           "\"] { --parent: main.window; left: " + std::to_string(v * 9) +
           "px; top: 10px; width: 24px; height: 24px; " + "background-image: url(img/" +
           std::to_string(v % kImages) + ".png) }\n";
  }
  WriteText(folder / "theme.css", css);
}

// Two skins A and B in a user folder; the shipped folder is empty.
const SkinFolders& SwitchFolders() {
  static const SkinFolders folders = [] {
    RemoveRootAtExit();
    const fs::path user = Root() / "switch-user";
    WriteSwitchSkin(user / "A", 1);
    WriteSwitchSkin(user / "B", 100);
    fs::create_directories(Root() / "switch-builtin");
    return SkinFolders{Utf8ToWide(user.string()), Utf8ToWide((Root() / "switch-builtin").string())};
  }();
  return folders;
}

// 100 skin folders in the user folder, 100 skin archives of 2 MB beside the executable.
const SkinFolders& ListFolders() {
  static const SkinFolders folders = [] {
    RemoveRootAtExit();
    const fs::path user = Root() / "list-user";
    const fs::path builtIn = Root() / "list-builtin";
    for (int i = 0; i < kFolderSkins; ++i) {
      const fs::path folder = user / ("Folder" + std::to_string(i));
      // All folder skins share one manifest id, and so do the archives; what tells them apart is
      // the folder or file name.
      WriteText(folder / "skin.json", Manifest("f"));
      WriteText(folder / "theme.css", "");
    }
    fs::create_directories(builtIn);
    std::string filler(kZipBytes, '\0');
    uint32_t x = 1;
    for (char& c : filler) {
      // Unsigned arithmetic wraps at 32 bits, so the sequence is the same in every run. The top
      // byte is taken because the low bits of such a generator repeat after short periods. Noise
      // also keeps each archive near 2 MB even if the entry is compressed.
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    for (int i = 0; i < kZipSkins; ++i) {
      const fs::path zip = builtIn / ("Archive" + std::to_string(i) + ".zip");
      if (!ztest::WriteZipFixture(
              zip.string(),
              {{"skin.json", Manifest("z")}, {"theme.css", "/* */"}, {"img/filler.bin", filler}}))
        std::abort();
    }
    return SkinFolders{Utf8ToWide(user.string()), Utf8ToWide(builtIn.string())};
  }();
  return folders;
}

void BM_FirstLoad(benchmark::State& state) {
  const SkinFolders& folders = SwitchFolders();
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The app is built with the timer paused, and the inner block closes while it is paused
      // again, so neither construction nor destruction counts. Only resolving the path and loading
      // A are timed, each time in an app that has loaded no skin before.
      SkinApp app;
      app.SetSkinFolders(folders);
      app.SetSkinSettings(AppSettings{});
      state.ResumeTiming();
      if (!app.LoadSkin(app.ResolveSkinPath(u"A"))) state.SkipWithError("A did not load");
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond);

void BM_Switch(benchmark::State& state) {
  const SkinFolders& folders = SwitchFolders();
  SkinApp app;
  app.SetSkinFolders(folders);
  app.SetSkinSettings(AppSettings{});
  // The session file goes under the temporary root, so it is removed with the generated skins.
  app.SetSkinSessionPath(Utf8ToWide((Root() / "session.json").string()));
  if (!app.ApplySkin(u"A")) state.SkipWithError("A did not load");
  // A is applied before the loop, so the first pass must go to B; flipping the flag makes every
  // pass a real change of skin. One iteration is one load, comparable with one of BM_FirstLoad,
  // and A to B to A takes two.
  bool toB = true;
  for (auto _ : state) {
    if (!app.ApplySkin(toB ? u"B" : u"A")) state.SkipWithError("the switch failed");
    toB = !toB;
  }
}
BENCHMARK(BM_Switch)->Unit(benchmark::kMillisecond);

void BM_ListSkins(benchmark::State& state) {
  const SkinFolders& folders = ListFolders();
  for (auto _ : state) {
    const std::vector<std::u16string> list = ListAvailableSkins(folders);
    // 100 folders and 100 archives must give 200 names; a listing that skips some would look
    // faster than it is, so a wrong count is reported as an error.
    if (list.size() != kFolderSkins + kZipSkins) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_ListSkins)->Unit(benchmark::kMillisecond);

// Both folders listed, every archive's central directory opened once.
void BM_BareListing(benchmark::State& state) {
  const SkinFolders& folders = ListFolders();
  for (auto _ : state) {
    size_t entries = 0;
    for (const std::u16string* folder : {&folders.user, &folders.builtIn}) {
      std::vector<zfs::DirEntry> list;
      zfs::ListDirectory(*folder, &list);
      for (const zfs::DirEntry& e : list) {
        // Passes over the skin folders, which are listed but not opened; only files go on to
        // libzip.
        if (!e.isRegular) continue;
        int err = 0;
        // zip_open reads the central directory and unpacks no entry, so the 2 MB of filler in each
        // archive is not decompressed. It returns null for a file that is no archive, which is
        // then left out.
        zip_t* za = zip_open(WideToUtf8(zfs::JoinPath(*folder, e.name)).c_str(), ZIP_RDONLY, &err);
        if (!za) continue;
        entries += static_cast<size_t>(zip_get_num_entries(za, 0));
        // Frees the handle without writing anything back, unlike zip_close, which would commit
        // changes.
        zip_discard(za);
      }
    }
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_BareListing)->Unit(benchmark::kMillisecond);

}  // namespace
