#include "engine/EngineText.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "platform/sys/Clock.h"

int64_t MonotonicMs() { return zsys::Clock::Instance().NowMs(); }

std::string FormatDuration(double seconds) {
  constexpr int64_t kSecondsPerHour = 3600;
  constexpr int64_t kSecondsPerMinute = 60;
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  const auto s = static_cast<int64_t>(seconds);
  const int64_t h = s / kSecondsPerHour;
  const int64_t m = s % kSecondsPerHour / kSecondsPerMinute;
  const int64_t sec = s % kSecondsPerMinute;
  if (h >= 1) return fmt::format("{}:{:02}:{:02}", h, m, sec);
  return fmt::format("{:02}:{:02}", m, sec);
}

std::string TrackTagBlockText(const TrackInfo& info) {
  std::string out = "---------- ID3 信息 ----------\n";
  if (info.duration > 0) out += "时长     : " + FormatDuration(info.duration) + "\n";
  if (!info.codecName.empty()) out += "编码     : " + info.codecName + "\n";
  for (const auto& tag : info.tags) out += tag.label + "     : " + tag.value + "\n";
  if (info.tags.empty() && !(info.duration > 0)) out += "(未找到 ID3 标签)\n";
  out += "------------------------------\n";
  return out;
}

void PrintTrackTagBlock(const TrackInfo& info) {
  const std::string text = TrackTagBlockText(info);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}
