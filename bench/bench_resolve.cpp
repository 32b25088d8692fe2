// What a library row costs to show: ResolveTrackArtists plus BuildDisplayTitle over 100,000
// generated rows (tags, file stems, folders) with the shipped artist catalogue, against reading
// the tags of a small MP3 file per file in the page cache (target: at most 4x per row).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "BenchDataFolder.h"
#include "lib/text/Utf.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/DisplayTitle.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagService.h"
#include "metadata/TrackArtists.h"
#include "support/TagFixtures.h"

namespace {

constexpr int kRows = 100000;
constexpr int kMp3Files = 2000;

struct Row {
  std::u16string artist, albumArtist, title, album, location;
};

// Names as tags and file names write them: display names, other scripts, joined credits.
const char* const kKnown[] = {
    "周杰伦",       "Jay Chou",     "陈奕迅",          "Eason Chan",
    "王菲",         "Faye Wong",    "五月天",          "Mayday",
    "林俊杰",       "JJ Lin",       "蔡依林",          "孫燕姿",
    "邓紫棋",       "G.E.M.",       "李荣浩",          "薛之谦",
    "宇多田ヒカル", "Hikaru Utada", "米津玄師",        "Kenshi Yonezu",
    "YOASOBI",      "あいみょん",   "椎名林檎",        "Mr.Children",
    "방탄소년단",   "BTS",          "아이유",          "IU",
    "BLACKPINK",    "TWICE",        "소녀시대",        "Girls' Generation",
    "The Beatles",  "Beatles",      "Taylor Swift",    "Coldplay",
    "Adele",        "Queen",        "Michael Jackson", "Simon & Garfunkel",
    "AC/DC",        "Eminem"};
const char* const kTitles[] = {"晴天",  "Blue Hour", "夜曲",     "Love Story", "봄날",
                               "Lemon", "Yellow",    "红豆",     "First Love", "Hello",
                               "稻香",  "Dynamite",  "Hey Jude", "十年",       "Bohemian Rhapsody",
                               "小酒窝"};

// Concatenation by appends (a chain of '+' trips a GCC 12 -O3 false warning).
std::u16string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view p : parts) out.append(p);
  return Utf8ToWide(out);
}

std::vector<Row> MakeRows() {
  std::vector<Row> rows;
  rows.reserve(kRows);
  uint64_t seed = 0x9E3779B97F4A7C15ULL;
  const auto pick = [&seed](size_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((seed >> 33) % n);
  };
  constexpr size_t kKnownCount = std::size(kKnown), kTitleCount = std::size(kTitles);
  for (int i = 0; i < kRows; ++i) {
    const std::string_view a = kKnown[pick(kKnownCount)], b = kKnown[pick(kKnownCount)];
    const std::string_view t = kTitles[pick(kTitleCount)];
    const std::string number = std::to_string(i % 20 + 1);
    const std::string_view n = number;
    const std::string_view pad = i % 20 < 9 ? "0" : "";
    Row r;
    switch (i % 8) {
      case 0:  // tagged, the stem repeats the title
        r = {Cat({a}), u"", Cat({t}), u"Album",
             Cat({"/music/", a, "/Album/", pad, n, " - ", t, ".mp3"})};
        break;
      case 1:  // a joined credit
        r = {Cat({a, " & ", b}), u"", Cat({t}), u"", Cat({"/music/misc/", t, ".flac"})};
        break;
      case 2:  // no tags: number, artist and title in the stem
        r = {u"", u"", u"", u"", Cat({"/music/Downloads/", pad, n, " - ", a, " - ", t, ".mp3"})};
        break;
      case 3:  // no tags: artist and title with a copy mark
        r = {u"", u"", u"", u"", Cat({"/music/Downloads/", a, " - ", t, " - Copy.mp3"})};
        break;
      case 4:  // placeholder artist, the folder decides
        r = {u"Unknown Artist", u"", u"", u"",
             Cat({"/music/[2004] ", a, " - Album [FLAC]/", pad, n, " ", t, ".flac"})};
        break;
      case 5:  // an artist the catalogue lacks
        r = {Cat({"Someone ", n}), u"", Cat({t, " (Live)"}), u"",
             Cat({"/music/x/", pad, n, ".mp3"})};
        break;
      case 6:  // featured artists and a two-language title
        r = {Cat({a, " feat. ", b}), Cat({a}), Cat({t, " / ", t}), u"",
             Cat({"/music/", a, "/", pad, n, ".m4a"})};
        break;
      default:  // album artist only
        r = {u"", Cat({b}), Cat({t}), u"Album", Cat({"/music/", b, "/", t, ".mp3"})};
        break;
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

struct Mp3Files {
  std::filesystem::path dir;
  std::vector<std::u16string> paths;
  Mp3Files() {
    bench::UseTemporaryDataFolder();
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    for (int i = 0; i < kMp3Files; ++i) {
      using namespace tagtest;
      const std::string n = std::to_string(i);
      std::string bytes =
          Id3Tag(Frame("TIT2", Utf16Text(Utf8ToWide("晴天 " + n))) +
                 Frame("TPE1", Utf16Text(u"周杰伦")) + Frame("TALB", Utf16Text(u"叶惠美")));
      bytes.append(Mp3Audio(4));
      bytes.append(Id3v1("Title", "Artist", 1));
      std::ofstream(dir / (n + ".mp3"), std::ios::binary) << bytes;
      paths.push_back(Utf8ToWide((dir / (n + ".mp3")).string()));
    }
  }
  ~Mp3Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_ResolveRow(benchmark::State& state) {
  const std::vector<Row>& rows = Rows();
  ArtistCatalog::Instance().EnsureLoaded();
  for (auto _ : state) {
    for (const Row& r : rows) {
      const std::u16string stem = TrackTitleFromPath(r.location);
      benchmark::DoNotOptimize(
          ResolveTrackArtists(r.artist, r.albumArtist, stem, r.album, r.location));
      benchmark::DoNotOptimize(BuildDisplayTitle(r.title, stem, kScriptCjk));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_ResolveRow)->Unit(benchmark::kMillisecond);

void BM_ReadFileTagsSmallMp3(benchmark::State& state) {
  static const Mp3Files files;
  TrackTags tags;
  for (const auto& p : files.paths) ReadFileTags(p, tags, nullptr, false);  // warm the cache
  for (auto _ : state) {
    for (const auto& p : files.paths) {
      if (!ReadFileTags(p, tags, nullptr, false)) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(tags);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.paths.size()));
}
BENCHMARK(BM_ReadFileTagsSmallMp3)->Unit(benchmark::kMillisecond);

}  // namespace
