/*
 * Parses lyrics text into timed or plain lines and prints times in the same notation. ParseLrcText
 * splits the text, reads the bracketed tags at the start of each line, hands the rest to
 * ParseWordTimings, and finally applies the offset and sorts. ParsePlainLyrics does the simpler
 * job for text without stamps, and LooksLikeSyncedLyrics judges parsed lines by the text and time
 * they cover. Times are seconds held as double, and nothing is kept between calls.
 */
#include "services/LrcText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "lib/text/Utf.h"

namespace {

constexpr std::string_view kOffsetTag = "offset:";
constexpr double kSecondsPerMinute = 60.0;
constexpr double kMsPerSecond = 1000.0;
constexpr int64_t kCentisecondsPerSecond = 100;
constexpr int64_t kCentisecondsPerMinute = 6000;
constexpr size_t kMinSyncedLines = 3;
constexpr size_t kMinSyncedChars = 20;
constexpr double kMinSyncedSpanSeconds = 2.0;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What strtol skips before a number (the C locale's white space).
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// strtol in base 10 over a view: white space, an optional sign, digits. False when no digit was
// read; pos then stays. Values past the range saturate as strtol's do.
bool ReadLong(std::string_view s, size_t& pos, double& value) {
  size_t i = pos;
  while (i < s.size() && IsCSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const size_t digitsStart = i;
  int64_t v = 0;
  // Leaves room for one more digit: v is multiplied only while below this cap, so v * 10 + 9
  // cannot overflow. Later digits are still consumed, which keeps pos at the end of the number.
  constexpr int64_t kCap = std::numeric_limits<int64_t>::max() / 10 - 10;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < kCap) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == digitsStart) return false;
  value = negative ? -static_cast<double>(v) : static_cast<double>(v);
  pos = i;
  return true;
}

// The offset tag's number in milliseconds; false when none was read or it is out of range.
bool ReadOffsetMs(std::string_view tag, double& ms) {
  std::string_view rest = tag.substr(kOffsetTag.size());
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return false;
  const std::string number(rest);  // strtod needs a terminated text
  char* end = nullptr;
  const double v = std::strtod(number.c_str(), &end);
  if (end == number.c_str()) return false;
  if (!std::isfinite(v) || std::fabs(v) > kMaxLrcSeconds * kMsPerSecond) return false;
  ms = v;
  return true;
}

bool StartsWithOffsetTag(std::string_view tag) {
  if (tag.size() < kOffsetTag.size()) return false;
  for (size_t i = 0; i < kOffsetTag.size(); ++i) {
    char c = tag[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kOffsetTag[i]) return false;
  }
  return true;
}

bool IsTrimmedAway(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

// Reads minutes, a colon, seconds and an optional fraction: "1:02.5" gives 1 * 60 + 2 + 0.5 =
// 62.5. Other tags, such as "ar:Name", fail at the first number. On failure seconds is left
// unchanged.
bool ParseLrcTimestamp(std::string_view tag, double& seconds) {
  size_t pos = 0;
  double minutes = 0;
  double secs = 0;
  if (!ReadLong(tag, pos, minutes)) return false;
  if (pos >= tag.size() || tag[pos] != ':') return false;
  ++pos;
  if (!ReadLong(tag, pos, secs)) return false;
  double fraction = 0;
  if (pos < tag.size()) {
    if (tag[pos] != '.') return false;
    ++pos;
    // The fraction's digits count by their number: ".5" and ".500" are both half a second.
    double scale = 0.1;
    const size_t start = pos;
    while (pos < tag.size() && tag[pos] >= '0' && tag[pos] <= '9') {
      fraction += (tag[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return false;
  }
  const double total = minutes * kSecondsPerMinute + secs + fraction;
  if (!std::isfinite(total) || std::fabs(total) > kMaxLrcSeconds) return false;
  seconds = total;
  return true;
}

// Splits a line at its word stamps. "<00:01.00>Hi <00:02.00>you" gives "Hi " at 1 and "you" at 2,
// with plain text "Hi you". Text before the first stamp takes the line's own time.
void ParseWordTimings(std::string_view text, double lineTime, std::u16string& plain,
                      std::vector<TimedWord>& words) {
  words.clear();
  if (text.find('<') == std::string_view::npos) {
    Utf8ToWideInto(text, plain);
    return;
  }
  plain.clear();
  double wordTime = lineTime;
  bool anyTag = false;
  size_t segmentStart = 0;  // the segment is text[segmentStart, i) minus dropped tags
  std::string segment;
  // An empty segment makes no word, so of two stamps in a row only the second has effect.
  auto flush = [&] {
    if (segment.empty()) return;
    TimedWord word;
    word.time = wordTime;
    word.text = Utf8ToWide(segment);
    plain += word.text;
    words.push_back(std::move(word));
    segment.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      const size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos) {
        double t = 0;
        if (ParseLrcTimestamp(text.substr(i + 1, close - i - 1), t)) {
          segment.append(text.substr(segmentStart, i - segmentStart));
          flush();
          wordTime = t;
          anyTag = true;
          i = close + 1;
          segmentStart = i;
          continue;
        }
        i = close + 1;  // not a timestamp: kept with its brackets
        continue;
      }
    }
    ++i;
  }
  segment.append(text.substr(segmentStart));
  flush();
  // With no stamp found, the flush above has made one word of the whole line. It is removed, so
  // that a line without word timing has an empty word list.
  if (!anyTag) {
    words.clear();
    Utf8ToWideInto(text, plain);
  }
}

bool ParseLrcText(std::string_view text, std::vector<LyricsLine>& lines, bool& synced) {
  lines.clear();
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  double offsetMs = 0;
  std::vector<double> times;
  size_t lineStart = 0;
  // The comparison includes the end, so empty text and the empty piece after a final newline still
  // pass through once and leave by the last flag.
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    const bool last = lineEnd == std::string_view::npos;
    if (last) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    times.clear();
    size_t pos = 0;
    // Takes every bracketed tag at the start of the line. A repeated chorus such as
    // "[00:10][00:50]text" yields two lines, at 10 and 50. Unknown tags are stepped over, and a
    // line without any time stamp adds nothing.
    while (pos < line.size() && line[pos] == '[') {
      const size_t close = line.find(']', pos + 1);
      if (close == std::string_view::npos) break;
      const std::string_view tag = line.substr(pos + 1, close - pos - 1);
      double value = 0;
      if (StartsWithOffsetTag(tag)) {
        if (ReadOffsetMs(tag, value)) offsetMs = value;
      } else if (ParseLrcTimestamp(tag, value)) {
        times.push_back(value);
      }
      pos = close + 1;
    }
    if (!times.empty()) {
      const std::string_view body = TrimBlanks(line.substr(pos));
      for (const double t : times) {
        LyricsLine& out = lines.emplace_back();
        out.time = t;
        ParseWordTimings(body, t, out.text, out.words);
      }
    }
    if (last) break;
  }
  if (lines.empty()) return false;
  // Applied after the loop, so an offset tag counts for the whole text wherever it stands, and the
  // last valid one wins. A positive offset makes lines earlier: 500 moves a line from 10.0 to 9.5.
  // Word times must move too, or they would drift from their line.
  if (offsetMs != 0) {
    const double shift = offsetMs / kMsPerSecond;
    for (LyricsLine& line : lines) {
      line.time -= shift;
      for (TimedWord& word : line.words) word.time -= shift;
    }
  }
  // Stable, so equal times keep their text order; most files are in order already.
  const auto earlier = [](const LyricsLine& a, const LyricsLine& b) { return a.time < b.time; };
  if (!std::is_sorted(lines.begin(), lines.end(), earlier)) {
    std::stable_sort(lines.begin(), lines.end(), earlier);
  }
  // Set only on success; when no timed line is found, the caller's value stays as it was.
  synced = true;
  return true;
}

// Blank lines are dropped and no time is assigned to the lines kept. True means at least one line
// has text.
bool ParsePlainLyrics(std::string_view text, std::vector<LyricsLine>& lines) {
  lines.clear();
  size_t lineStart = 0;
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    const bool last = lineEnd == std::string_view::npos;
    if (last) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
    if (!line.empty()) {
      LyricsLine out;
      out.text = Utf8ToWide(line);
      lines.push_back(std::move(out));
    }
    if (last) break;
  }
  return !lines.empty();
}

void FormatLrcTime(std::u16string& out, double seconds, char16_t open, char16_t close) {
  // Not-a-number prints as 0 and huge values stop at the largest time a text can hold.
  double s = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kMaxLrcSeconds);
  // Rounded once, to hundredths, before splitting, so that a carry reaches the minutes: 59.996
  // becomes 6000 and prints as 01:00.00, not as 60 seconds.
  const int64_t cs = static_cast<int64_t>(s * kCentisecondsPerSecond + 0.5);
  const int64_t minutes = cs / kCentisecondsPerMinute;
  const int64_t secs = cs / kCentisecondsPerSecond - minutes * 60;
  const int64_t hundredths = cs % kCentisecondsPerSecond;
  auto two = [&](int64_t v) {
    out += static_cast<char16_t>(u'0' + v / 10);
    out += static_cast<char16_t>(u'0' + v % 10);
  };
  out += open;
  const std::string m = std::to_string(minutes);
  if (m.size() < 2) out += u'0';
  for (const char c : m) out += static_cast<char16_t>(c);
  out += u':';
  two(secs);
  out += u'.';
  two(hundredths);
  out += close;
}

std::u16string_view TrimLyricsText(std::u16string_view text) {
  while (!text.empty() && IsTrimmedAway(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsTrimmedAway(text.back())) text.remove_suffix(1);
  return text;
}

// Guards against text that has stamps but no real timing. At least 3 non-blank lines, 20 UTF-16
// units of trimmed text and a span of 2 seconds are needed, so a full text stamped entirely at 0
// fails on its span. Smallest and largest times are tracked, so the lines need not be sorted.
bool LooksLikeSyncedLyrics(const std::vector<LyricsLine>& lines) {
  size_t count = 0;
  size_t chars = 0;
  double first = 0;
  double last = 0;
  for (const LyricsLine& line : lines) {
    const std::u16string_view t = TrimLyricsText(line.text);
    if (t.empty()) continue;
    if (count == 0) {
      first = last = line.time;
    } else {
      first = std::min(first, line.time);
      last = std::max(last, line.time);
    }
    ++count;
    chars += t.size();
  }
  return count >= kMinSyncedLines && chars >= kMinSyncedChars &&
         last - first >= kMinSyncedSpanSeconds;
}
