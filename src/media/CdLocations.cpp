/*
 * Turns track locations into their parts and back, and reduces a disc's table of contents to two
 * identifiers. Both parsers check their prefix, split off the drive letter or key and hand the
 * rest to ParseTrackPart, so both forms accept the same track spellings. ToCdDiscUrl chains a
 * parser with MakeCdDiscUrl to put a track under another key. The identifiers read different lists
 * of DiscInfo: DiscKey hashes tracks, while MusicBrainzDiscId works from entries and the lead-out.
 */
#include "media/CdLocations.h"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "lib/text/Utf.h"
#include "media/LocationText.h"
#include "platform/crypto/Hasher.h"

namespace CdRom {
namespace {

constexpr std::u16string_view kCdAudioPrefix = u"cd-audio://";
constexpr std::u16string_view kCdDiscPrefix = u"cd-disc://";
constexpr std::u16string_view kTrackWord = u"Track";
constexpr int kMinTrack = 1;
constexpr int kMaxTrack = 99;
// Prefix, letter, slash and at least one more character.
constexpr size_t kMinCdAudioUrlChars = 14;
// Range of characters ParseCdDiscUrl accepts in a key; a slash lies inside it but ends the key.
constexpr char32_t kPrintableFirst = 32;
constexpr char32_t kPrintableLast = 126;

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;

// MusicBrainz disc ID: offsets are LBAs plus the 2-second pre-gap; a data session after the audio
// session starts 11400 sectors after the end of the audio.
constexpr int32_t kPregapSectors = 150;
constexpr int32_t kDataSessionGap = 11400;
constexpr size_t kOffsetCount = 100;
// Two digits each for the first and last track, then eight for each of the 100 offsets: 2 + 2 +
// 800.
constexpr size_t kDiscIdTextChars = 804;
constexpr size_t kSha1Bytes = 20;

// Reads the track part after the slash: blanks, optional "Track" (any case), blanks, then a
// decimal number 1..99 the way wcstol reads it, ending the text.
bool ParseTrackPart(std::u16string_view s, uint32_t& track) {
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  // No blank is required after the word, so "Track07", "track 7" and plain "7" all give 7.
  if (s.size() - i >= kTrackWord.size() &&
      MediaSource::EqualsNoCase(s.substr(i, kTrackWord.size()), kTrackWord)) {
    i += kTrackWord.size();
    while (i < s.size() && s[i] == u' ') ++i;
  }
  // wcstol: leading white space, an optional sign, then digits.
  while (i < s.size() && MediaSource::IsWideSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    negative = s[i] == u'-';
    ++i;
  }
  const size_t digits = i;
  int64_t value = 0;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
    // Growth stops at four digits, so a long run cannot overflow: "12345" stays at 1234 and still
    // fails the range check. Leading zeros do no harm.
    if (value < 1000) value = value * 10 + (s[i] - u'0');
    ++i;
  }
  // Rejects a missing number and anything after it, even a trailing blank.
  if (i == digits || i != s.size()) return false;
  if (negative) value = -value;
  if (value < kMinTrack || value > kMaxTrack) return false;
  track = static_cast<uint32_t>(value);
  return true;
}

std::u16string Widen(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  // Going through unsigned char keeps a byte above 127 from being sign-extended into a different
  // code unit.
  for (unsigned char c : ascii) out += static_cast<char16_t>(c);
  return out;
}

// Base64 with '.', '_' and '-' in place of '+', '/' and '='. A 20-byte digest gives six full
// groups and two bytes over: 24 + 4 = 28 characters.
std::string Base64MusicBrainz(const std::vector<uint8_t>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = uint32_t{bytes[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "--";
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '-';
  }
  return out;
}

}  // namespace

bool IsCdAudioUrl(std::u16string_view location) { return location.starts_with(kCdAudioPrefix); }

bool IsCdDiscUrl(std::u16string_view location) { return location.starts_with(kCdDiscPrefix); }

bool ParseCdAudioUrl(std::u16string_view location, char16_t& drive, uint32_t& track) {
  if (location.size() < kMinCdAudioUrlChars || !IsCdAudioUrl(location)) return false;
  // The length check above makes this index and the next valid.
  const char16_t letter = MediaSource::UpperChar(location[kCdAudioPrefix.size()]);
  if (letter < u'A' || letter > u'Z' || location[kCdAudioPrefix.size() + 1] != u'/') return false;
  // Parsed into a local so that a bad track leaves the caller's drive and track untouched.
  uint32_t t = 0;
  if (!ParseTrackPart(location.substr(kCdAudioPrefix.size() + 2), t)) return false;
  drive = letter;
  track = t;
  return true;
}

bool ParseCdDiscUrl(std::u16string_view location, std::string& discKey, uint32_t& track) {
  discKey.clear();
  track = 0;
  if (location.size() <= kCdDiscPrefix.size() || !IsCdDiscUrl(location)) return false;
  // The first slash ends the key, so a key containing one would not survive a round trip through
  // MakeCdDiscUrl.
  const size_t slash = location.find(u'/', kCdDiscPrefix.size());
  if (slash == std::u16string_view::npos || slash == kCdDiscPrefix.size()) return false;
  for (size_t i = kCdDiscPrefix.size(); i < slash; ++i) {
    const char16_t c = location[i];
    if (c < kPrintableFirst || c > kPrintableLast) return false;
    discKey += static_cast<char>(c);
  }
  return ParseTrackPart(location.substr(slash + 1), track);
}

std::u16string MakeCdAudioUrl(char16_t drive, int32_t track) {
  std::u16string url(kCdAudioPrefix);
  url += MediaSource::UpperChar(drive);
  // Two digits is a minimum width: track 100 gives "Track 100", which ParseCdAudioUrl refuses.
  url += Utf8ToWide(fmt::format("/Track {:02d}", track));
  return url;
}

std::u16string MakeCdDiscUrl(std::string_view discKey, uint32_t track) {
  if (discKey.empty() || track < kMinTrack || track > kMaxTrack) return std::u16string();
  std::u16string url(kCdDiscPrefix);
  url += Widen(discKey);
  url += Utf8ToWide(fmt::format("/Track {:02d}", track));
  return url;
}

std::u16string ToCdDiscUrl(std::u16string_view location, std::string_view discKey) {
  if (discKey.empty() || location.empty()) return std::u16string();
  uint32_t track = 0;
  if (IsCdDiscUrl(location)) {
    std::string parsedKey;
    // The old key is parsed only to validate the location; the result carries the new one.
    if (!ParseCdDiscUrl(location, parsedKey, track)) return std::u16string();
    return MakeCdDiscUrl(discKey, track);
  }
  if (IsCdAudioUrl(location)) {
    char16_t drive = 0;
    if (!ParseCdAudioUrl(location, drive, track)) return std::u16string();
    return MakeCdDiscUrl(discKey, track);
  }
  return std::u16string();
}

// FNV-1a style, but mixing whole 32-bit values instead of bytes, so standard FNV code gives other
// results. Changing the order or width of the mixed values changes every key. The drive letter
// stays out, so a disc keeps its key in another drive.
std::string DiscKey(const DiscInfo& disc) {
  auto mix = [](uint64_t h, uint32_t v) { return (h ^ v) * kFnvPrime; };
  uint64_t h = mix(kFnvOffset, static_cast<uint32_t>(disc.tracks.size()));
  for (const AudioTrack& t : disc.tracks) {
    h = mix(h, static_cast<uint32_t>(t.number));
    h = mix(h, static_cast<uint32_t>(t.start));
    h = mix(h, static_cast<uint32_t>(t.length));
  }
  return fmt::format("{:016x}", h);
}

std::string MusicBrainzDiscId(const DiscInfo& disc) {
  if (disc.firstTrack < kMinTrack || disc.lastTrack < disc.firstTrack ||
      disc.lastTrack > kMaxTrack || disc.entries.empty() || disc.leadOut < 0)
    return std::string();
  // Slot 0 holds the lead-out and slot n the start of track n; slots without a track stay 0 and
  // are still hashed.
  std::array<int64_t, kOffsetCount> offsets{};
  offsets[0] = int64_t{disc.leadOut} + kPregapSectors;
  for (const TocEntry& e : disc.entries)
    if (e.number >= kMinTrack && e.number <= kMaxTrack)
      offsets[e.number] = int64_t{e.start} + kPregapSectors;

  int32_t last = disc.lastTrack;
  auto entryOf = [&](int32_t number) -> const TocEntry* {
    for (const TocEntry& e : disc.entries)
      if (e.number == static_cast<uint32_t>(number)) return &e;
    return nullptr;
  };
  const TocEntry* lastEntry = entryOf(last);
  if (lastEntry && lastEntry->isData) {
    // Audio session only: end before the first of the trailing data tracks.
    int32_t firstData = last;
    // Walks back over adjoining data tracks, stopping at an audio track or a gap in the numbering.
    while (firstData - 1 >= disc.firstTrack) {
      const TocEntry* prev = entryOf(firstData - 1);
      if (!prev || !prev->isData) break;
      --firstData;
    }
    // A disc with nothing but data tracks keeps its full layout.
    if (firstData > disc.firstTrack) {
      // The pre-gap is already included: data starting at LBA 200000 has offset 200150, so the
      // audio ends at 188750.
      offsets[0] = offsets[firstData] - kDataSessionGap;
      // With tracks 11 and 12 as data, both slots are cleared and last becomes 10, as if the disc
      // ended there.
      for (int32_t n = firstData; n <= last; ++n) offsets[n] = 0;
      last = firstData - 1;
    }
  }

  // The hash covers this text, not the binary values, so upper case and zero padding are part of
  // the ID.
  std::string text =
      fmt::format("{:02X}{:02X}{:08X}", disc.firstTrack, last, static_cast<uint32_t>(offsets[0]));
  for (size_t i = 1; i < kOffsetCount; ++i)
    text += fmt::format("{:08X}", static_cast<uint32_t>(offsets[i]));
  if (text.size() != kDiscIdTextChars) return std::string();

  std::vector<uint8_t> digest;
  if (!zcrypto::Hasher::Instance().Digest(zcrypto::HashAlgorithm::Sha1, text, digest) ||
      digest.size() != kSha1Bytes)
    return std::string();
  return Base64MusicBrainz(digest);
}

}  // namespace CdRom
