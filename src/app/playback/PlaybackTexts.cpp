/*
 * Turns playback state into the short strings the player shows: clock times, progress, stream
 * details, the LCD status line and a list's total time. The formatters are plain functions of
 * their inputs and answer missing or unusable values with zeros, dashes or empty text. Two caches
 * sit on top, one refreshed by its caller and one that formats again only when its input differs.
 * The list footer keeps state between calls: it sums durations a slice at a time, so a long list's
 * total is complete only after repeated Text calls, and the last finished total is shown
 * meanwhile.
 */
#include "app/playback/PlaybackTexts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/DsdRateName.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "media/NetworkLocations.h"

namespace {

constexpr int32_t kStatePlaying = 1;
constexpr int32_t kStatePaused = 2;
// The numbering of LcdInput's outputDsdMode. TransportPlayer::RequestedDsdMode numbers differently
// (1 is DoP there, PCM here), so the two must not be mixed.
constexpr int32_t kDsdModePcm = 1;
constexpr int32_t kDsdModeDopPcmRate = 2;
constexpr int32_t kDsdModeNative = 3;
constexpr int32_t kDsdModeDop = 4;
constexpr int32_t kSecondsPerHour = 3600;
constexpr int32_t kSecondsPerMinute = 60;

std::u16string Ascii(std::string_view s) { return Utf8ToWide(s); }

// Rounds to whole kilohertz: 44100 gives (44100 + 500) / 1000 = 44.
std::u16string KhzText(int64_t rate) { return Ascii(fmt::format("{} KHZ", (rate + 500) / 1000)); }

bool IsPlayingOrPaused(int32_t state) { return state == kStatePlaying || state == kStatePaused; }

bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

// Rounds to whole seconds before choosing the form, so 3599.6 becomes 3600 and reads 1:00:00, not
// 60:00. Negative, infinite and NaN values read 0:00.
std::u16string FormatClockTime(double seconds) {
  const double s = std::max(0.0, std::isfinite(seconds) ? seconds : 0.0);
  const int64_t n = static_cast<int64_t>(s + 0.5);
  if (n < kSecondsPerHour) {
    return Ascii(fmt::format("{}:{:02}", n / kSecondsPerMinute, n % kSecondsPerMinute));
  }
  return Ascii(fmt::format("{}:{:02}:{:02}", n / kSecondsPerHour,
                           (n % kSecondsPerHour) / kSecondsPerMinute, n % kSecondsPerMinute));
}

// Empty while stopped. Style 1 gives the elapsed time, 2 the duration, any other value both. Until
// the track is open, the position counts as 0 and the cached duration stands in.
std::u16string FormatProgressText(const ProgressInput& in, int style) {
  if (!IsPlayingOrPaused(in.state)) return {};
  const double position = in.trackOpen ? in.position : 0.0;
  double duration = in.trackOpen ? in.duration : in.cachedDuration;
  // Written as a negation so that NaN becomes 0 as well. A duration of 0 means unknown, and then
  // the elapsed time below is not capped.
  if (!(duration > 0)) duration = 0;
  double shown = std::max(0.0, std::isfinite(position) ? position : 0.0);
  if (duration > 0) shown = std::min(shown, duration);
  if (style == 1) return FormatClockTime(shown);
  if (style == 2) return FormatClockTime(duration);
  return FormatClockTime(shown) + u" / " + FormatClockTime(duration);
}

StreamInfoTexts FormatStreamInfoTexts(const TrackInfo& info, int32_t fallbackRate) {
  StreamInfoTexts out;
  int64_t rate = info.sampleRate >= 1 ? info.sampleRate : fallbackRate;
  // For DSD the bit rate replaces the sample rate, so 2822400 shows as 2822 KHZ.
  if (info.isDsd && info.dsdBitRate >= 1) rate = info.dsdBitRate;
  // A rate under 500 bits per second rounds to 0 and gets the dashes, like an unknown one.
  const int64_t kbps = info.bitRate >= 1 ? (info.bitRate + 500) / 1000 : 0;
  out.bitRate = kbps >= 1 ? Ascii(fmt::format("{} KBPS", kbps)) : u"--- KBPS";
  out.sampleRate = rate >= 1 ? KhzText(rate) : u"-- KHZ";
  out.channels = info.channels < 1    ? u"----"
                 : info.channels == 1 ? u"MONO"
                 : info.channels == 2 ? u"STEREO"
                                      : u"MULTI";
  return out;
}

void StreamInfoTextCache::Refresh(const TrackInfo* trackInfo, int32_t openSampleRate) {
  // Invalidated first, so a null track leaves the cache invalid rather than holding the previous
  // track's texts.
  Invalidate();
  if (trackInfo == nullptr) return;
  texts_ = FormatStreamInfoTexts(*trackInfo, openSampleRate);
  valid_ = true;
}

std::u16string PathExtension(std::u16string_view path) {
  const size_t sep = path.rfind(u'/');
  std::u16string_view name = sep == std::u16string_view::npos ? path : path.substr(sep + 1);
  // Whatever follows the first colon of the last path component is cut off before the dot is
  // looked for: "a.flac:2" gives "flac".
  if (const size_t colon = name.find(u':'); colon != std::u16string_view::npos) {
    name = name.substr(0, colon);
  }
  if (name == u"." || name == u"..") return {};
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  return std::u16string(name.substr(dot + 1));
}

// Fills kind, mode and rate, and returns whether there is anything to show. The output is cleared
// first, so a stopped player leaves no old text in it. An empty path still gets its mode and rate.
bool FormatLcdStatusTexts(const LcdInput& in, const LcdModeNames& names, LcdTexts& out) {
  out = {};
  if (!IsPlayingOrPaused(in.state)) return false;
  const std::u16string_view path = in.path;
  bool rateAllowed = true;
  bool dsdFile = false;
  if (path.empty()) {
  } else if (StartsWith(path, u"cd-audio://") || StartsWith(path, u"cd-disc://")) {
    out.kind = u"CD";
  } else {
    std::u16string slashed(path);
    std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
    if (MediaSource::IsNetworkUrlText(slashed) || MediaSource::IsNetworkUrlText(path)) {
      out.kind = u"URL";
    } else {
      // The kind the bytes hold, where the name says another one: an MP3 named .flac shows MP3.
      const std::u16string ext =
          in.heldExtension.size() > 1 ? in.heldExtension.substr(1) : PathExtension(path);
      if (!EqualsNoCase(ext, u"dsf") && !EqualsNoCase(ext, u"dff")) {
        out.kind = ToUpperWide(ext);
      } else {
        // From here on the rate shown is the output's, not the track's.
        dsdFile = true;
        std::u16string name = Utf8ToWide(in.dsdRateName);
        if (name.empty()) name = u"DSD";
        switch (in.outputDsdMode) {
          case kDsdModePcm:
            out.kind = name + u"→PCM";
            break;
          case kDsdModeDopPcmRate:
            out.kind = name + u"→DoP";
            rateAllowed = false;
            break;
          case kDsdModeNative:
            out.kind = name;
            out.mode = u"Native";
            // Native and DoP return early: their mode text replaces the shared or exclusive
            // wording, and no rate is shown.
            return true;
          case kDsdModeDop:
            out.kind = name;
            out.mode = u"DoP";
            return true;
          default:
            // With no known output mode the route decides: 1 to 3 show the plain name, anything
            // else counts as converted to PCM.
            out.kind = (in.dsdRoute >= 1 && in.dsdRoute <= 3) ? name : name + u"→PCM";
        }
      }
    }
  }
  out.mode = in.nativeDsdOutput ? names.nativeDsd : in.exclusive ? names.exclusive : names.shared;
  // Holds back the rate for every kind of entry while the output is in a DSD mode, not just for
  // DSD files.
  const bool dsdOut = in.outputDsdMode == kDsdModeDopPcmRate ||
                      in.outputDsdMode == kDsdModeNative || in.outputDsdMode == kDsdModeDop;
  // The track's own rate, not the one the device runs at (a shared device resamples); a DSD
  // file's rate is in its name, so its line shows the PCM rate it becomes.
  const int32_t rate =
      !dsdFile && in.trackSampleRate > 0 ? in.trackSampleRate : in.outputSampleRate;
  if (rateAllowed && !dsdOut && rate > 0) out.rate = KhzText(rate);
  return !out.kind.empty() || !out.mode.empty() || !out.rate.empty();
}

// The result points into the cache, so its contents change with the next call that formats again.
// The returned flag is cached too, so an input with nothing to show is not formatted repeatedly.
bool LcdStatusTextCache::Texts(const LcdInput& in, const LcdModeNames& names,
                               const LcdTexts*& out) {
  if (!valid_ || !(in == in_) || !(names == names_)) {
    shown_ = FormatLcdStatusTexts(in, names, texts_);
    in_ = in;
    names_ = names;
    valid_ = true;
    ++formats_;
  }
  out = &texts_;
  return shown_;
}

// Adds up to kSumSlice entries to the running sum and returns true once the end is reached, at
// once for an empty list. A change of target, entry count or key, or a reported edit, starts again
// from zero, because a partial sum would mix two lists.
bool ListFooter::Step(Target target, PathsView paths, const std::string& key, bool changed) {
  if (changed || pass_.target != target || pass_.count != paths.size() || pass_.key != key) {
    ++recomputes_;
    pass_ = Pass{target, paths.size(), key, 0, 0};
  }
  const size_t end = std::min(paths.size(), pass_.next + kSumSlice);
  std::u16string p;
  for (; pass_.next < end; ++pass_.next) {
    paths.CopyInto(pass_.next, p);
    if (p.empty()) continue;
    // Entries without a positive duration add nothing to the total.
    const double d = durationOf_(p);
    if (d > 0) pass_.total += d;
  }
  return pass_.next >= paths.size();
}

std::u16string ListFooter::Text(const Input& in) {
  double focused = in.focused.empty() ? 0.0 : durationOf_(in.focused);
  if (!(focused > 0)) focused = 0;
  double total = 0;
  if (in.shownIsPlaying && in.queue != nullptr) {
    const size_t count = in.queue->size();
    // A pass already begun keeps this true, so each call advances it until it finishes.
    if (queueStale_ || count != queueCount_ || in.nowMs - queueTimeMs_ > kQueueMaxAgeMs ||
        pass_.target == Target::Queue) {
      const bool changed = queueStale_;
      // Cleared before the pass ends, so an edit arriving midway sets it again and the next call
      // restarts the sum.
      queueStale_ = false;
      if (Step(Target::Queue, *in.queue, std::string(), changed)) {
        queueTotal_ = pass_.total;
        queueCount_ = count;
        queueTimeMs_ = in.nowMs;
        // A finished pass left in place would keep the target test true, and every call would
        // renew the time without summing again, so the total would never age out.
        pass_ = Pass{};
      }
    }
    total = queueTotal_;
    // The queue's total is also stored as this list's, so the footer need not sum it again when
    // the same list stops being the playing one.
    listTotal_ = total;
    listCount_ = queueCount_;
    listKey_ = in.listKey;
    listTimeMs_ = queueTimeMs_;
    listStale_ = false;
  } else if (in.list != nullptr) {
    const size_t count = in.list->size();
    // The key tells apart lists of equal length, which the count alone would confuse.
    if (listStale_ || count != listCount_ || in.listKey != listKey_ ||
        in.nowMs - listTimeMs_ >= kListMaxAgeMs || pass_.target == Target::List) {
      const bool changed = listStale_;
      listStale_ = false;
      if (Step(Target::List, *in.list, in.listKey, changed)) {
        listTotal_ = pass_.total;
        listCount_ = count;
        listKey_ = in.listKey;
        listTimeMs_ = in.nowMs;
        pass_ = Pass{};
      }
    }
    total = listTotal_;
  }
  return FormatClockTime(focused) + u" / " + FormatClockTime(total);
}
