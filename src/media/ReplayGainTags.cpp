/*
 * Finds tags by key in a track's list and turns the number at the start of their value into a gain
 * or peak. The two parse functions share one pattern: present guards the result, so callers may
 * try several keys in order of preference and the first usable one wins. A missing or unusable tag
 * leaves both outputs untouched.
 */
#include "media/ReplayGainTags.h"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace ReplayGain {
namespace {

constexpr float kMaxAbsGainDb = 60.0f;
constexpr float kR128OffsetDb = 5.0f;  // R128 reference -23 LUFS vs ReplayGain's -18

bool KeyEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// strtof semantics in the C locale whatever the process locale is. False when nothing was read.
bool LeadingNumber(const std::string& text, float& value) {
  // Made on the first call and kept for the life of the process. With it "-6.50 dB" reads as -6.5
  // even where the user's locale writes a decimal comma.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const char* begin = text.c_str();
  char* end = nullptr;
  value = strtof_l(begin, &end, cLocale);
  return end != begin;
}

}  // namespace

const TrackInfoTag* FindTag(const std::vector<TrackInfoTag>& tags, std::string_view key) {
  for (const auto& tag : tags) {
    if (KeyEquals(tag.key, key)) return &tag;
  }
  return nullptr;
}

const char* FindTag(const TrackInfo& info, const char* name) {
  const TrackInfoTag* tag = name ? FindTag(info.tags, name) : nullptr;
  // Points into the tag's own string, so it lasts only while info.tags is unchanged.
  return tag ? tag->value.c_str() : nullptr;
}

void ParseGainTag(const std::vector<TrackInfoTag>& tags, std::string_view key, bool r128,
                  bool& present, float& gain) {
  if (present) return;
  const TrackInfoTag* tag = FindTag(tags, key);
  if (!tag) return;
  float value = 0.0f;
  if (!LeadingNumber(tag->value, value)) return;
  if (!std::isfinite(value) || value < -kMaxAbsGainDb || value > kMaxAbsGainDb) return;
  // The range was tested on the raw value: an r128 value of -3 gives 2, and 60 gives 65.
  gain = r128 ? value + kR128OffsetDb : value;
  present = true;
}

void ParsePeakTag(const std::vector<TrackInfoTag>& tags, std::string_view key, bool& present,
                  float& peak) {
  if (present) return;
  const TrackInfoTag* tag = FindTag(tags, key);
  if (!tag) return;
  float value = 0.0f;
  if (!LeadingNumber(tag->value, value)) return;
  if (!std::isfinite(value) || value <= 0.0f) return;
  peak = value;
  present = true;
}

}  // namespace ReplayGain
