// The tag editor: opening it on an MP3 (read, fill, the first frame) against Id3v2Tag::Load of
// the same file alone (target at most 5x), and a batch save of 200 FLAC files behind the progress
// window against 200 bare WriteFileTags calls (target at most 1.2x).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "BenchDialog.h"
#include "dialogs/TagEditorDialog.h"
#include "metadata/Id3v2Tag.h"
#include "metadata/TagService.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/TagFixtures.h"

namespace {

constexpr int kBatchFiles = 200;
constexpr size_t kCoverBytes = 200 * 1024;  // a typical embedded cover

std::filesystem::path Folder() {
  bench::UseTemporaryDataFolder();
  return std::filesystem::path(bench::TemporaryDataFolder());
}

void Write(const std::filesystem::path& p, const std::string& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// An MP3 with the usual text frames, lyrics and a cover picture.
std::u16string BenchMp3() {
  static const std::u16string path = [] {
    const auto p = Folder() / "editor.mp3";
    std::string apic = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + '\x03' +
                       std::string(1, '\0') + std::string(kCoverBytes, '\x55');
    const std::string frames =
        tagtest::Frame("TIT2", tagtest::Latin1Text("A title")) +
        tagtest::Frame("TPE1", tagtest::Latin1Text("An artist")) +
        tagtest::Frame("TALB", tagtest::Latin1Text("An album")) +
        tagtest::Frame("TRCK", tagtest::Latin1Text("7")) +
        tagtest::Frame(
            "USLT", std::string(1, '\0') + "eng" + std::string(1, '\0') + std::string(2000, 'l')) +
        tagtest::Frame("APIC", apic);
    Write(p, tagtest::Id3Tag(frames) + tagtest::Mp3Audio(200));
    return tagtest::W(p);
  }();
  return path;
}

// Arg 0: Id3v2Tag::Load alone; arg 1: the editor opens on the file and draws its first frame.
void BM_OpenEditor(benchmark::State& state) {
  const std::u16string path = BenchMp3();
  TagEditorHost host;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      Id3v2Tag tag;
      benchmark::DoNotOptimize(tag.Load(path, true));
      continue;
    }
    TagEditorDialog dialog(host, path, {});
    std::vector<uint8_t> frame;
    int32_t w = 0;
    int32_t h = 0;
    bench::InsideDialog(dialog, [&] { dialog.Render(&frame, &w, &h); });
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_OpenEditor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::vector<std::u16string> BatchFiles() {
  std::vector<std::u16string> paths;
  const std::string flac = tagtest::FlacFile(
      {{0, tagtest::StreamInfoBody()},
       {4, tagtest::VorbisCommentBody("bench", {"TITLE=t", "ARTIST=a", "ALBUM=b"})}},
      tagtest::FlacAudio());
  for (int i = 0; i < kBatchFiles; ++i) {
    const auto p = Folder() / ("batch" + std::to_string(i) + ".flac");
    Write(p, flac);
    paths.push_back(tagtest::W(p));
  }
  return paths;
}

// Arg 0: 200 bare WriteFileTags; arg 1: the editor's batch save with its progress window.
void BM_BatchSave(benchmark::State& state) {
  const std::vector<std::u16string> paths = BatchFiles();
  TagEditorHost host;
  TrackTags tags;
  ReadFileTags(paths[0], tags, nullptr, false);
  int round = 0;
  for (auto _ : state) {
    const std::u16string album = u"Album " + tagtest::W(std::to_string(++round));
    if (state.range(0) == 0) {
      AssignSharedText(tags.album, std::u16string(album));
      for (const std::u16string& p : paths)
        benchmark::DoNotOptimize(WriteFileTags(p, tags, nullptr));
      continue;
    }
    state.PauseTiming();
    TagEditorDialog dialog(host, paths[0], paths);
    state.ResumeTiming();
    bench::InsideDialog(dialog, [&] {
      dialog.SetControlText(kTagAlbum, album);
      benchmark::DoNotOptimize(dialog.Save());
    });
  }
}
BENCHMARK(BM_BatchSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
