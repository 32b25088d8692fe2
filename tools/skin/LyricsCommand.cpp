// zelvo-skin lyrics FILE --at SECONDS --out OUT.png [--size WxH]: draws one frame of the lyrics
// view with the lyrics painter's defaults, scrolled to the line playing at that position as a
// window settles on it. FILE holds "seconds<TAB>text" lines (synced lyrics) or plain lines.
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "render/LyricsSnapshot.h"
#include "render/WindowRenderScene.h"
#include "render/painters/LyricsPainter.h"

namespace {

constexpr const char* kUsage = "usage: lyrics FILE --at SECONDS --out OUT.png [--size WxH]";
constexpr uint32_t kActiveColor = 0xD77800;  // the skins' default accent

// The seconds before a tab, or false.
bool ReadTime(const std::string& line, double* seconds, std::string* text) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos || tab == 0) return false;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + tab, *seconds);
  if (ec != std::errc() || end != line.data() + tab) return false;
  *text = line.substr(tab + 1);
  return true;
}

// Synced when the first non-empty line has a time; then lines without one are skipped.
std::shared_ptr<LyricsSnapshot> ParseLyrics(const std::string& file) {
  auto lyrics = std::make_shared<LyricsSnapshot>();
  lyrics->state = LyricsSnapshot::kPresent;
  bool decided = false;
  size_t start = 0;
  while (start < file.size()) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    double seconds = 0;
    std::string text;
    const bool timed = ReadTime(line, &seconds, &text);
    if (!decided && !line.empty()) {
      lyrics->synced = timed;
      decided = true;
    }
    if (lyrics->synced && !timed) continue;
    if (!lyrics->synced && !decided) continue;  // leading blank lines
    lyrics->lines.push_back({seconds, Utf8ToWide(lyrics->synced ? text : line), {}});
  }
  return lyrics;
}

int RunLyrics(const std::vector<std::string>& args) {
  std::string path;
  std::string out;
  double at = 0;
  bool hasAt = false;
  int32_t w = 400;
  int32_t h = 300;
  bool ok = !args.empty();
  for (size_t i = 0; ok && i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (i == 0) {
      path = a;
    } else if (a == "--out" && hasValue) {
      out = args[++i];
    } else if (a == "--at" && hasValue) {
      const std::string& v = args[++i];
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), at);
      ok = hasAt = ec == std::errc() && end == v.data() + v.size();
    } else if (a == "--size" && hasValue) {
      ok = ParseToolSize(args[++i], &w, &h);
    } else {
      ok = false;
    }
  }
  if (!ok || !hasAt || out.empty()) {
    PrintToolError(kUsage);
    return 2;
  }
  std::string file;
  if (!zfs::ReadWholeFile(Utf8ToWide(path), &file)) {
    PrintToolError("cannot read " + path);
    return 1;
  }
  const std::shared_ptr<LyricsSnapshot> lyrics = ParseLyrics(file);
  LyricsSnapshotHolder holder;
  holder.Set(lyrics);
  // Settled scroll: the line playing at the position, not below the first.
  int32_t current = 0;
  for (size_t i = 0; lyrics->synced && i < lyrics->lines.size(); ++i) {
    if (lyrics->lines[i].time <= at) current = static_cast<int32_t>(i);
  }
  LyricsScrollState scroll;
  scroll.scrollLine = current;
  scroll.hasScrollLine = lyrics->synced;

  WindowRenderScene scene;
  scene.Reset(w, h, 255);
  LyricsViewState view;
  PaintLyricsRole(view, scene, {0, 0, w, h}, nullptr, kActiveColor, &holder, scroll, at, 255,
                  nullptr);
  int32_t fw = 0;
  int32_t fh = 0;
  if (!RenderSceneToPng(scene, w, h, out, &fw, &fh)) return 1;
  std::printf("%s: %dx%d, %zu lines (%s), scroll line %d, %zu items\n", out.c_str(), fw, fh,
              lyrics->lines.size(), lyrics->synced ? "synced" : "plain", current,
              scene.items.size());
  return 0;
}

const SkinToolCommandRegistration kLyrics({"lyrics",
                                           "lyrics FILE --at SECONDS --out OUT.png [--size WxH]",
                                           "draws one frame of a lyrics file to a PNG",
                                           &RunLyrics});

}  // namespace
