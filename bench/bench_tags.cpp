// The tag service against the floor of the same file work done bare, same run:
// - ReadFileTags over 10,000 small MP3 (ID3v2.3 + ID3v1) and 10,000 FLAC files with title, album
//   and artist, in the page cache, against opening each file, reading the same bytes (tag, trailer
//   and first frame header; the metadata blocks) and closing it (target: at most 1.5x);
// - ReadFileTags over 10,000 Ogg Vorbis and 10,000 Opus files (own Vorbis-comment reader) against
//   opening each file, reading its header pages (and, for Opus, which has no nominal bit rate,
//   the last page) and closing it (target: at most 1.5x); FFmpeg's read of the Opus files beside
//   it for comparison;
// - WriteFileTags on a 50 MB MP3 and a 50 MB FLAC file against copying the file through a 256 KiB
//   buffer, flushing it and renaming it over the original (target: at most 1.2x).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "lib/text/Utf.h"
#include "metadata/FFmpegTags.h"
#include "metadata/TagService.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "support/OggFixtures.h"
#include "support/TagFixtures.h"

namespace {

using namespace tagtest;

constexpr int kFiles = 10000;
constexpr size_t kLargeBytes = 50u << 20;
constexpr size_t kCopyBlock = 262144;
constexpr size_t kOggAudioPageBytes = 3000;
// The last page of those files: header, 12 lacing values, the audio.
constexpr size_t kOggLastPageBytes = 27 + 12 + kOggAudioPageBytes;

std::filesystem::path MakeFolder() {
  bench::UseTemporaryDataFolder();
  std::string tmpl = (std::filesystem::temp_directory_path() / "zelvo-bench-tags-XXXXXX").string();
  return mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
}

struct Corpus {
  std::filesystem::path dir = MakeFolder();
  std::vector<std::u16string> mp3;
  std::vector<std::u16string> flac;
  std::vector<std::u16string> vorbis;
  std::vector<std::u16string> opus;
  size_t oggHeaderBytes = 0;  // of every Ogg file: the pages up to the comment packet's end
  std::u16string largeMp3;
  std::u16string largeFlac;

  Corpus() {
    for (int i = 0; i < kFiles; ++i) {
      const std::string n = std::to_string(i);
      const std::string tag =
          Id3Tag(Frame("TIT2", Utf16Text(Utf8ToWide("Title " + n))) +
                 Frame("TALB", Utf16Text(u"Album")) + Frame("TPE1", Utf16Text(u"Artist")));
      Write(dir / (n + ".mp3"), tag + Mp3Audio(4) + Id3v1("Title " + n, "Artist", 1));
      mp3.push_back(Utf8ToWide((dir / (n + ".mp3")).string()));
      Write(dir / (n + ".flac"),
            FlacFile(
                {{0, StreamInfoBody()},
                 {4, VorbisCommentBody("v", {"TITLE=Title " + n, "ALBUM=Album", "ARTIST=Artist"})},
                 {1, std::string(512, '\0')}},
                FlacAudio()));
      flac.push_back(Utf8ToWide((dir / (n + ".flac")).string()));
      const std::string comment =
          VorbisCommentBody("bench", {"TITLE=Title " + n, "ALBUM=Album", "ARTIST=Artist"});
      Write(dir / (n + ".ogg"), OggStream(VorbisId(), "\x03vorbis" + comment + "\x01",
                                          std::string("\x05vorbis") + std::string(3000, 'S')));
      vorbis.push_back(Utf8ToWide((dir / (n + ".ogg")).string()));
      Write(dir / (n + ".opus"), OggStream(OpusId(), "OpusTags" + comment, ""));
      opus.push_back(Utf8ToWide((dir / (n + ".opus")).string()));
    }
    std::string audio = Mp3Audio(static_cast<int>(kLargeBytes / 417));
    Write(dir / "large.mp3", Id3Tag(Frame("TIT2", Latin1Text("Large"))) + audio);
    largeMp3 = Utf8ToWide((dir / "large.mp3").string());
    audio.resize(kLargeBytes, '\x5A');
    Write(dir / "large.flac",
          FlacFile({{0, StreamInfoBody()}, {4, VorbisCommentBody("v", {"TITLE=Large"})}}, audio));
    largeFlac = Utf8ToWide((dir / "large.flac").string());
  }
  ~Corpus() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static std::string VorbisId() {
    return "\x01vorbis" + Le32(0) + Bytes({2}) + Le32(44100) + Le32(0) + Le32(128000) + Le32(0) +
           Bytes({0xB8, 1});
  }
  static std::string OpusId() {
    return "OpusHead" + Bytes({1, 2, 0x38, 0x01}) + Le32(48000) + Bytes({0, 0, 0});
  }
  // Header pages (the identification packet alone, then the others together) and four audio
  // pages of kOggAudioPageBytes, ten seconds long.
  std::string OggStream(const std::string& id, const std::string& comment,
                        const std::string& setup) {
    auto lacing = [](size_t bytes) {
      std::vector<int> l(bytes / 255, 255);
      l.push_back(static_cast<int>(bytes % 255));
      return l;
    };
    std::string s = OggPage(2, 0, 1, 0, lacing(id.size()), id);
    std::vector<int> l = lacing(comment.size());
    if (!setup.empty()) {
      const std::vector<int> more = lacing(setup.size());
      l.insert(l.end(), more.begin(), more.end());
    }
    s += OggPage(0, 0, 1, 1, l, comment + setup);
    oggHeaderBytes = s.size();
    for (uint32_t page = 0; page < 4; ++page)
      s += OggPage(page == 3 ? 4 : 0, 120000 * (page + 1) + 312, 1, page + 2,
                   lacing(kOggAudioPageBytes),
                   std::string(kOggAudioPageBytes, static_cast<char>('a' + page)));
    return s;
  }
  static void Write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

Corpus& TheCorpus() {
  static Corpus corpus;
  return corpus;
}

void ReadAll(benchmark::State& state, const std::vector<std::u16string>& files) {
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& p : files) {
      TrackTags t;
      sum += ReadFileTags(p, t, nullptr, false) ? t.bitRate + 1 : 0;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_ReadFileTagsMp3(benchmark::State& state) { ReadAll(state, TheCorpus().mp3); }
BENCHMARK(BM_ReadFileTagsMp3)->Unit(benchmark::kMillisecond);

void BM_ReadFileTagsFlac(benchmark::State& state) { ReadAll(state, TheCorpus().flac); }
BENCHMARK(BM_ReadFileTagsFlac)->Unit(benchmark::kMillisecond);

void BM_ReadFileTagsVorbis(benchmark::State& state) { ReadAll(state, TheCorpus().vorbis); }
BENCHMARK(BM_ReadFileTagsVorbis)->Unit(benchmark::kMillisecond);

void BM_ReadFileTagsOpus(benchmark::State& state) { ReadAll(state, TheCorpus().opus); }
BENCHMARK(BM_ReadFileTagsOpus)->Unit(benchmark::kMillisecond);

// The same files through FFmpeg, the way every Ogg file was read before.
void BM_ReadTagsViaFFmpegOpus(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& p : TheCorpus().opus) {
      TrackTags t;
      sum += ReadTagsViaFFmpeg(p, t, nullptr, false) ? t.bitRate + 1 : 0;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadTagsViaFFmpegOpus)->Unit(benchmark::kMillisecond);

// Open, the header pages, (Opus) the last page, close.
void BareReadOgg(benchmark::State& state, const std::vector<std::u16string>& files, bool tail) {
  std::vector<char> buf(65536);
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& p : files) {
      zfs::File f;
      if (!f.Open(p, zfs::OpenMode::Read)) continue;
      sum += f.ReadAt(0, buf.data(), TheCorpus().oggHeaderBytes);
      if (tail) {
        const int64_t size = f.Size();
        sum += f.ReadAt(static_cast<uint64_t>(size) - kOggLastPageBytes, buf.data(),
                        kOggLastPageBytes);
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_BareReadVorbis(benchmark::State& state) { BareReadOgg(state, TheCorpus().vorbis, false); }
BENCHMARK(BM_BareReadVorbis)->Unit(benchmark::kMillisecond);

void BM_BareReadOpus(benchmark::State& state) { BareReadOgg(state, TheCorpus().opus, true); }
BENCHMARK(BM_BareReadOpus)->Unit(benchmark::kMillisecond);

// Open, tag header, tag, trailer, first frame header, close.
void BM_BareReadMp3(benchmark::State& state) {
  std::vector<char> buf(65536);
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& p : TheCorpus().mp3) {
      zfs::File f;
      if (!f.Open(p, zfs::OpenMode::Read)) continue;
      char h[10];
      f.ReadAt(0, h, 10);
      const uint32_t size =
          (h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F);
      sum += f.ReadAt(10, buf.data(), size);
      const int64_t fileSize = f.Size();
      sum += f.ReadAt(static_cast<uint64_t>(fileSize) - 128, buf.data(), 128);
      sum += f.ReadAt(size + 10, buf.data(), 4);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BareReadMp3)->Unit(benchmark::kMillisecond);

// Open, marker, every block header, the comment body, close.
void BM_BareReadFlac(benchmark::State& state) {
  std::vector<char> buf(65536);
  int64_t sum = 0;
  for (auto _ : state) {
    for (const auto& p : TheCorpus().flac) {
      zfs::File f;
      if (!f.Open(p, zfs::OpenMode::Read)) continue;
      uint64_t pos = 4;
      f.ReadAt(0, buf.data(), 4);
      for (;;) {
        unsigned char h[4];
        if (f.ReadAt(pos, h, 4) != 4) break;
        const uint32_t n = uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
        if ((h[0] & 0x7F) == 4) sum += f.ReadAt(pos + 4, buf.data(), n);
        pos += 4 + n;
        if (h[0] & 0x80) break;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BareReadFlac)->Unit(benchmark::kMillisecond);

void WriteLarge(benchmark::State& state, const std::u16string& path) {
  int i = 0;
  for (auto _ : state) {
    TrackTags t;
    AssignSharedText(t.title, Utf8ToWide("Title " + std::to_string(++i)));
    AssignSharedText(t.album, u"Album");
    if (!WriteFileTags(path, t, nullptr)) state.SkipWithError(LastTagError().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeBytes));
}

void BM_WriteFileTagsMp3(benchmark::State& state) { WriteLarge(state, TheCorpus().largeMp3); }
BENCHMARK(BM_WriteFileTagsMp3)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_WriteFileTagsFlac(benchmark::State& state) { WriteLarge(state, TheCorpus().largeFlac); }
BENCHMARK(BM_WriteFileTagsFlac)->Unit(benchmark::kMillisecond)->Iterations(8);

// Copy through a 256 KiB buffer into a sibling, flush, rename over the original.
void BM_BareCopyReplace(benchmark::State& state) {
  const std::u16string path = TheCorpus().largeMp3;
  const std::u16string temp = path + u".copy";
  std::vector<char> buf(kCopyBlock);
  for (auto _ : state) {
    zfs::File in, out;
    if (!in.Open(path, zfs::OpenMode::Read) || !out.Open(temp, zfs::OpenMode::CreateNew)) {
      state.SkipWithError("open");
      break;
    }
    for (uint64_t at = 0;;) {
      const int64_t n = in.ReadAt(at, buf.data(), buf.size());
      if (n <= 0) break;
      out.Write(buf.data(), static_cast<size_t>(n));
      at += static_cast<uint64_t>(n);
    }
    out.Flush();
    out.Close();
    in.Close();
    zfs::Rename(temp, path);
    zfs::SyncParentDirectory(path);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeBytes));
}
BENCHMARK(BM_BareCopyReplace)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
