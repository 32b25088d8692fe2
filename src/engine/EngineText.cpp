#include "engine/EngineText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Localization.h"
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
  const std::string key = "console.tag." + tag.key;
  std::string label = LocalizeUtf8(key.c_str());
  return label == key ? tag.label : label;
}

std::string TrackTagBlockText(const TrackInfo& info) {
  std::string out = LocalizeUtf8("console.tag_header") + "\n";
  if (info.duration > 0)
    out += LocalizeUtf8("console.duration", {FormatDuration(info.duration)}) + "\n";
  if (!info.codecName.empty()) out += LocalizeUtf8("console.codec", {info.codecName}) + "\n";
  for (const auto& tag : info.tags) out += TrackTagLabel(tag) + "     : " + tag.value + "\n";
  if (info.tags.empty() && !(info.duration > 0)) out += LocalizeUtf8("console.no_tags") + "\n";
  out += "------------------------------\n";
  return out;
}

void PrintTrackTagBlock(const TrackInfo& info) {
  const std::string text = TrackTagBlockText(info);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
