/*
 * Asks a CDDB server for a disc's titles in two requests and turns the answer into a
 * CdMetadataResult. CddbLookup computes the disc id from the table of contents, sends it with the
 * track offsets as a query, takes category and id from the first match, and reads that entry as
 * xmcd text. The second request is built from words out of the first reply, so ParseCddbQueryReply
 * checks them before they go into a URL. The helpers keep no state; a failure at one step ends the
 * lookup with false.
 */
#include "services/CddbLookup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "lib/text/Utf.h"
#include "services/CoverDownload.h"

namespace {

constexpr int32_t kLeadInSectors = 150;
constexpr int32_t kSectorsPerSecond = 75;
constexpr int kIdShift = 24;
constexpr int kLengthShift = 8;
constexpr uint32_t kDigitSumModulus = 255;
constexpr char kCgiPath[] = "/~cddb/cddb.cgi?cmd=";
constexpr char kHello[] = "&hello=zlv+localhost+Zelvo+1.0.0";
constexpr char kProto[] = "&proto=6";
constexpr char kTitleKey[] = "DTITLE=";
constexpr char kYearKey[] = "DYEAR=";
constexpr char kTrackKey[] = "TTITLE";
constexpr std::string_view kArtistSeparator = " / ";
constexpr size_t kStatusCodeBytes = 4;

// Rounds down to whole seconds after adding the 150 sectors (2 seconds) of lead-in: sector 0 gives
// 2, sector 15000 gives 15150 / 75 = 202.
int32_t Seconds(int32_t sector) { return (sector + kLeadInSectors) / kSectorsPerSecond; }

// 202 gives 2 + 0 + 2 = 4. A negative number counts as 0.
uint32_t DigitSum(int32_t n) {
  uint32_t sum = 0;
  for (uint32_t v = static_cast<uint32_t>(std::max(n, 0)); v > 0; v /= 10) sum += v % 10;
  return sum;
}

std::string_view TrimEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' ||
                           line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// The start must not lie beyond the end of the text, or substr throws; start equal to the size
// gives an empty line.
std::string_view LineAt(std::string_view text, size_t start) {
  const size_t end = text.find('\n', start);
  return TrimEnd(
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// A line without its line end; xmcd values keep their blanks so that a continued value joins whole.
std::string_view XmcdLineAt(std::string_view text, size_t start) {
  const size_t end = text.find('\n', start);
  std::string_view line =
      text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

std::string TrimBlanks(std::string value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  return value;
}

// Plain ASCII ranges, independent of the locale. Blanks, '&', '+', '%' and '/' fail, so a word
// that passes cannot add a parameter or path step to the read URL.
bool IsSafeWord(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

bool ParseMatchLine(std::string_view line, std::string& category, std::string& discId) {
  size_t p = 0;
  while (p < line.size() && line[p] == ' ') ++p;
  line.remove_prefix(p);
  // A 200 reply has its code on the match line, as in "200 rock 06019002 Artist / Album", while
  // the lines of a 210 or 211 list begin with the category. Dropping four characters brings both
  // to the same form.
  if (!line.empty() && line[0] >= '0' && line[0] <= '9' && line.size() > kStatusCodeBytes &&
      line[3] == ' ') {
    line.remove_prefix(kStatusCodeBytes);
  }
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  category = std::string(line.substr(0, space));
  size_t idStart = space;
  while (idStart < line.size() && line[idStart] == ' ') ++idStart;
  const size_t idEnd = line.find(' ', idStart);
  discId = std::string(line.substr(
      idStart, idEnd == std::string_view::npos ? std::string_view::npos : idEnd - idStart));
  return !category.empty() && !discId.empty();
}

// The command goes in as it is, so its words have to be joined by '+' and encoded beforehand.
std::string CgiUrl(std::string_view base, const std::string& command) {
  std::string url(base);
  url += kCgiPath;
  url += command;
  url += kHello;
  url += kProto;
  return url;
}

}  // namespace

// Packs the digit sum into the top byte, the playing time in seconds into the middle two and the
// entry count into the lowest. With starts 0 and 15000 and lead-out 30000, the seconds are 2, 202
// and 402: the sum is 2 + 4 = 6, the time 400 (hex 190), the count 2, giving "06019002".
std::string CddbDiscId(const CdRom::DiscInfo& disc) {
  if (disc.entries.empty()) return {};
  uint32_t n = 0;
  for (const CdRom::TocEntry& e : disc.entries) n += DigitSum(Seconds(e.start));
  // Each position is rounded to seconds before subtracting. With a start at 74 and lead-out 30000
  // this gives 402 - 2 = 400, where dividing the sector difference would give 399 and so another
  // id.
  const uint32_t t =
      static_cast<uint32_t>(Seconds(disc.leadOut) - Seconds(disc.entries.front().start));
  const uint32_t id = (n % kDigitSumModulus) << kIdShift | t << kLengthShift |
                      static_cast<uint32_t>(disc.entries.size());
  char text[16];
  std::snprintf(text, sizeof(text), "%08x", id);
  return text;
}

// The disc of the example above gives "cddb+query+06019002+2+150+15150+402". Offsets are in
// sectors with the lead-in added, and the last number is the lead-out position in seconds, not the
// 400 used in the id.
std::string CddbQueryCommand(const CdRom::DiscInfo& disc) {
  std::string command =
      "cddb+query+" + CddbDiscId(disc) + "+" + std::to_string(disc.entries.size());
  for (const CdRom::TocEntry& e : disc.entries) {
    command += '+';
    command += std::to_string(e.start + kLeadInSectors);
  }
  command += '+';
  command += std::to_string(Seconds(disc.leadOut));
  return command;
}

bool ParseCddbQueryReply(std::string_view reply, std::string& category, std::string& discId,
                         bool* unsafe) {
  if (unsafe) *unsafe = false;
  category.clear();
  discId.clear();
  const std::string_view first = LineAt(reply, 0);
  std::string_view match;
  if (first.rfind("200 ", 0) == 0) {
    match = first;
  } else if (first.rfind("210 ", 0) == 0 || first.rfind("211 ", 0) == 0) {
    const size_t lf = reply.find('\n');
    // A list header with no line after it has no match. A list holding just its closing "." fails
    // later, as that line has no blank to split at.
    if (lf == std::string_view::npos || lf + 1 >= reply.size()) return false;
    match = LineAt(reply, lf + 1);
  } else {
    return false;
  }
  if (!ParseMatchLine(match, category, discId)) return false;
  // Both words are cleared on refusal, so a caller that ignores the return value has nothing to
  // build a request from.
  if (!IsSafeWord(category) || !IsSafeWord(discId)) {
    if (unsafe) *unsafe = true;
    category.clear();
    discId.clear();
    return false;
  }
  return true;
}

bool ParseXmcd(std::string_view text, CdMetadataResult& out) {
  out = CdMetadataResult();
  std::string title;
  std::string year;
  // A track's title by its index, in the order of first appearance; a repeated index continues it.
  std::vector<std::pair<int, std::string>> tracks;
  std::map<int, size_t> trackAt;
  size_t start = 0;
  // The bound includes the size itself: text ending in a line feed gives one last empty line,
  // which matches no key, and the break below then ends the loop.
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    const std::string_view line = XmcdLineAt(text, start);
    if (line.rfind(kTitleKey, 0) == 0) {
      title += line.substr(std::strlen(kTitleKey));
    } else if (line.rfind(kYearKey, 0) == 0) {
      year += line.substr(std::strlen(kYearKey));
    } else if (line.rfind(kTrackKey, 0) == 0 && line.find('=') != std::string_view::npos) {
      const size_t eq = line.find('=');
      // The text passed on may run past the '=', but atoi stops there: "TTITLE0=Intro" gives index
      // 0.
      const int index = std::atoi(std::string(line.substr(std::strlen(kTrackKey), eq)).c_str());
      auto it = trackAt.find(index);
      if (it == trackAt.end()) {
        trackAt.emplace(index, tracks.size());
        tracks.emplace_back(index, std::string(line.substr(eq + 1)));
      } else {
        tracks[it->second].second += line.substr(eq + 1);
      }
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // Trimmed only once the lines are joined: "DTITLE=Artist / Long " followed by "DTITLE=Album" has
  // to keep the blank between "Long" and "Album".
  title = TrimBlanks(std::move(title));
  year = TrimBlanks(std::move(year));
  // Searched in the joined title, since a line break may fall inside the separator. The first one
  // splits: "A / B / C" gives artist "A" and album "B / C". Without one the whole text is the
  // album and the artist stays empty.
  const size_t separator = title.find(kArtistSeparator);
  if (separator == std::string::npos) {
    out.albumTitle = Utf8ToWide(title);
  } else {
    out.albumArtist = Utf8ToWide(title.substr(0, separator));
    out.albumTitle = Utf8ToWide(title.substr(separator + kArtistSeparator.size()));
  }
  out.date = Utf8ToWide(year);
  for (const auto& [index, trackTitle] : tracks) {
    CdMetadataTrack t;
    // The keys count from 0 and track numbers from 1, so TTITLE0 becomes track 1.
    t.number = index + 1;
    t.title = Utf8ToWide(TrimBlanks(trackTitle));
    // Each track gets the album's artist; a " / " inside a track title is not split.
    t.artist = out.albumArtist;
    out.tracks.push_back(std::move(t));
  }
  std::stable_sort(
      out.tracks.begin(), out.tracks.end(),
      [](const CdMetadataTrack& a, const CdMetadataTrack& b) { return a.number < b.number; });
  // Either an album title or one track line is enough, so a caller must allow for a result with no
  // tracks.
  out.found = !out.albumTitle.empty() || !out.tracks.empty();
  return out.found;
}

bool CddbLookup(std::string_view base, std::string_view contactUrl, const CdRom::DiscInfo& disc,
                CdMetadataResult& out, znet::TransferGroup* group) {
  // Clears what an earlier parse may have left in out, so titles of two sources do not mix.
  out = CdMetadataResult();
  const std::string id = CddbDiscId(disc);
  if (id.empty() || base.empty()) return false;
  std::string reply;
  int status = 0;
  if (!CdMetaHttpGet(CgiUrl(base, CddbQueryCommand(disc)), contactUrl, reply, status, group)) {
    CdMetaLog("CdMeta: gnudb query fail status=%d cddbId=%s", status, id.c_str());
    return false;
  }
  // Copied out of the reply, as the log needs a null-terminated text and the same buffer is filled
  // again by the read request.
  const std::string first(LineAt(reply, 0));
  CdMetaLog("CdMeta: gnudb query cddbId=%s \"%s\"", id.c_str(), first.c_str());
  std::string category;
  std::string discId;
  bool unsafe = false;
  if (!ParseCddbQueryReply(reply, category, discId, &unsafe)) {
    // A match whose category or id could reach into the read request is refused.
    if (unsafe) CdMetaLog("CdMeta: gnudb parse miss cat=(refused)");
    return false;
  }
  // Uses the id from the match, which can differ from the computed one when the server offers a
  // list.
  const std::string command =
      "cddb+read+" + PercentEncodeTerm(category) + "+" + PercentEncodeTerm(discId);
  if (!CdMetaHttpGet(CgiUrl(base, command), contactUrl, reply, status, group)) {
    CdMetaLog("CdMeta: gnudb read fail status=%d cat=%s", status, category.c_str());
    return false;
  }
  if (!ParseXmcd(reply, out)) {
    CdMetaLog("CdMeta: gnudb parse miss cat=%s", category.c_str());
    return false;
  }
  CdMetaLog("CdMeta: gnudb found album=\"%s\" artist=\"%s\" tracks=%zu",
            WideToUtf8(out.albumTitle).c_str(), WideToUtf8(out.albumArtist).c_str(),
            out.tracks.size());
  return true;
}
