// The track-list filter's text match over 20,000 tracks (title, artist and album each, Latin,
// Chinese and Japanese names mixed) with a three-letter find text, beside a lower-cased
// containment scan of the same texts (target: at most 6x).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "browser/TextMatching.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"

namespace {

constexpr size_t kTracks = 20'000;

struct Display {
  std::u16string title, artist, album;
};

const std::vector<Display>& Displays() {
  static const std::vector<Display> displays = [] {
    const char* const artists[] = {
        "The Beatles", "周杰伦",    "ラーメンズ",           "Queen",
        "王菲",        "Daft Punk", "きゃりーぱみゅぱみゅ", "Pink Floyd"};
    const char* const words[] = {"Love", "夜曲", "Night", "さくら", "Road", "晴天", "Blue"};
    std::vector<Display> out;
    out.reserve(kTracks);
    for (size_t i = 0; i < kTracks; ++i) {
      Display d;
      d.title = Utf8ToWide(std::string(words[i % 7]) + " " + std::to_string(i));
      d.artist = Utf8ToWide(artists[i % 8]);
      d.album = Utf8ToWide(std::string(words[(i / 7) % 7]) + " Album " + std::to_string(i / 12));
      out.push_back(std::move(d));
    }
    return out;
  }();
  return displays;
}

// Few rows match, so every step of the match runs for most texts.
const std::u16string kFindText = u"qzx";

void BM_FilterMatch(benchmark::State& state) {
  const std::vector<Display>& displays = Displays();
  for (auto _ : state) {
    size_t shown = 0;
    for (const Display& d : displays) {
      if (MatchesSearchText(d.title, kFindText) || MatchesSearchText(d.artist, kFindText) ||
          MatchesSearchText(d.album, kFindText))
        ++shown;
    }
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_FilterMatch)->Unit(benchmark::kMillisecond);

void BM_FilterContainmentBaseline(benchmark::State& state) {
  const std::vector<Display>& displays = Displays();
  const auto contains = [](const std::u16string& text) {
    std::u16string lowered(text);
    for (char16_t& c : lowered) c = LowerUnit(c);
    return lowered.find(kFindText) != std::u16string::npos;
  };
  for (auto _ : state) {
    size_t shown = 0;
    for (const Display& d : displays) {
      if (contains(d.title) || contains(d.artist) || contains(d.album)) ++shown;
    }
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_FilterContainmentBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
