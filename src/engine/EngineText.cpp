#include "engine/EngineText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Localization.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "media/Location.h"
#include "metadata/TagService.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int32_t kProgressCells = 24;
constexpr char kDefaultAlsaDevice[] = "default";
// Sound servers an ALSA device may hand the sound to, as its description names them.
constexpr const char* kSoundServers[] = {"PipeWire", "PulseAudio", "JACK"};
constexpr int32_t kFullPercent = 100;
// Whole seconds of a time that fits a 64-bit count: NaN and negative times are 0, larger ones
// (a crafted duration) stop at the largest count instead of overflowing the conversion.
int64_t WholeSeconds(double seconds) {
  constexpr double kLimit = 9.2e18;  // below INT64_MAX, exactly representable
  if (!(seconds > 0)) return 0;
  return static_cast<int64_t>(std::min(seconds, kLimit));
}

}  // namespace

int64_t MonotonicMs() { return zsys::Clock::Instance().NowMs(); }

std::string FormatDuration(double seconds) {
  constexpr int64_t kSecondsPerHour = 3600;
  constexpr int64_t kSecondsPerMinute = 60;
  const int64_t s = WholeSeconds(seconds);
  const int64_t h = s / kSecondsPerHour;
  const int64_t m = s % kSecondsPerHour / kSecondsPerMinute;
  const int64_t sec = s % kSecondsPerMinute;
  if (h >= 1) return fmt::format("{}:{:02}:{:02}", h, m, sec);
  return fmt::format("{:02}:{:02}", m, sec);
}

ConsoleProgress ConsoleProgressLine(double position, double duration) {
  ConsoleProgress p;
  const bool known = duration > 0 && std::isfinite(duration);
  double pos = std::isfinite(position) && position > 0 ? position : 0;
  if (known && pos > duration) pos = duration;
  // pos is at most duration: the shares below stay within 0 to 1.
  const double share = known ? pos / duration : 0;
  if (known) p.percent = static_cast<int32_t>(std::lround(share * kFullPercent));
  p.second = WholeSeconds(pos);
  std::string shown = FormatDuration(pos);
  if (known) {
    const auto cells = static_cast<int32_t>(std::lround(share * kProgressCells));
    shown += " / " + FormatDuration(duration) + " |" + std::string(cells, '#') +
             std::string(kProgressCells - cells, '-') + fmt::format("| {:>3}%", p.percent);
  } else {
    shown += " / --:--";
  }
  // Appended piece by piece: GCC 12 at -O3 misreads a chain of temporaries, or an assignment of a
  // literal, here as overlapping copies.
  p.text.push_back('\r');
  p.text += LocalizeUtf8("console.progress", {shown});
  p.text += "   ";
  return p;
}

std::string ConsoleOutputText(const ConsoleOutputFacts& facts) {
  const std::string device = facts.deviceId.empty() ? kDefaultAlsaDevice : facts.deviceId;
  std::string text = "ALSA " + device;
  for (const char* server : kSoundServers) {
    if (facts.deviceName.find(server) != std::string::npos) {
      text = std::string(server) + " (" + text + ")";
      break;
    }
  }
  text +=
      ", " + LocalizeUtf8(facts.exclusive ? "console.output_exclusive" : "console.output_shared");
  if (facts.bufferMs > 0)
    text += ", " + LocalizeUtf8("console.output_buffer", {std::to_string(facts.bufferMs)});
  return text;
}

std::string TrackTagLabel(const TrackInfoTag& tag) {
  // Lyrics come as "lyrics" or, from ID3, "lyrics-<language>": told in words, the language kept.
  constexpr std::string_view kLyrics = "lyrics";
  std::string lower = tag.key;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == kLyrics) return LocalizeUtf8("console.tag.lyrics");
  if (lower.starts_with(kLyrics) && lower.size() > kLyrics.size() + 1 &&
      lower[kLyrics.size()] == '-')
    return LocalizeUtf8("console.tag.lyrics_language", {tag.key.substr(kLyrics.size() + 1)});
  const std::string key = "console.tag." + tag.key;
  const char16_t* text = Localize(key.c_str());
  return Utf8ToWide(key) == text ? tag.label : WideToUtf8(text);
}

size_t ConsoleColumns(std::string_view text) {
  size_t columns = 0;
  const std::u16string wide = Utf8ToWide(text);
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    if ((c >= 0x0300 && c <= 0x036F) || c == 0x200B || (c >= 0xFE00 && c <= 0xFE0F)) continue;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    columns += wide ? 2 : 1;
  }
  return columns;
}

std::string TrackTagBlockText(const TrackInfo& info) {
  std::vector<std::pair<std::string, std::string>> lines;
  if (info.duration > 0)
    lines.emplace_back(LocalizeUtf8("console.tag.duration"), FormatDuration(info.duration));
  if (!info.codecName.empty())
    lines.emplace_back(LocalizeUtf8("console.tag.codec"), TerminalText(info.codecName));
  // Tags are outside text, their names as much as their values: each is shown as TerminalText
  // shows it (a lyric's line breaks too), so no tag steers the terminal or breaks the block.
  for (const auto& tag : info.tags)
    lines.emplace_back(TerminalText(TrackTagLabel(tag)), TerminalText(tag.value));
  // The colons stand in one column: each label is padded to the widest one as a terminal shows it.
  size_t widest = 0;
  for (const auto& [label, value] : lines) widest = std::max(widest, ConsoleColumns(label));
  std::string out = LocalizeUtf8("console.tag_header") + "\n";
  for (const auto& [label, value] : lines)
    out += label + std::string(widest - ConsoleColumns(label), ' ') + " : " + value + "\n";
  if (info.tags.empty() && !(info.duration > 0)) out += LocalizeUtf8("console.no_tags") + "\n";
  out += "------------------------------\n";
  return out;
}

std::string PlayingTagBlockText(const TrackInfo& info) {
  TrackInfo shown = info;
  UseOwnTagTexts(MediaSource::Location(info.path), shown.tags);
  return TrackTagBlockText(shown);
}

void PrintTrackTagBlock(const TrackInfo& info) {
  const std::string text = PlayingTagBlockText(info);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
