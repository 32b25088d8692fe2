/*
 * Builds the disc lookup request and reads its JSON reply into album and track titles.
 * MbParseDiscReply drives the reading: it scores each release, keeps the best, then picks that
 * release's medium and parses its tracks. Scoring uses the same medium choice and track parser, so
 * a release is judged by the data that would be taken from it. The functions share no state;
 * missing fields come back as empty text or 0.
 */
#include "services/MusicBrainzDisc.h"

#include <cstdlib>

#include "lib/text/Utf.h"
#include "services/ServiceJson.h"

namespace {

constexpr int32_t kLeadInSectors = 150;
constexpr char kDiscIdPath[] = "/ws/2/discid/";
constexpr char kInclude[] = "&inc=artists+recordings+release-groups&fmt=json";
constexpr char kOfficial[] = "official";
constexpr int kScoreOfficial = 20;
constexpr int kScoreOfficialDated = 25;
constexpr int kScoreDated = 5;
// Outweighs all the other points together: a release without a matching track count reaches at
// most 25 + 40 = 65, below the 100 given here.
constexpr int kScoreTrackCount = 100;
constexpr int kScoreTracksRead = 40;
constexpr size_t kYearDigits = 4;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A base-10 number at the start of text; 0 when it does not start with a digit.
int LeadingNumber(std::string_view text) {
  int value = 0;
  for (size_t i = 0; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stops long digit runs before int can overflow: value is at most 1000000 before a step, so it
    // never passes 10000009.
    if (value > 1000000) break;
  }
  return value;
}

std::u16string Wide(std::string_view object, const char* key) {
  std::string value;
  return ServiceJson::GetString(object, key, value) ? Utf8ToWide(value) : std::u16string();
}

}  // namespace

// Tracks 1 to 2 starting at sectors 0 and 15000 with the lead-out at 30000 give
// "1+2+30150+150+15150".
std::u16string MusicBrainzToc(const CdRom::DiscInfo& disc) {
  std::string toc = std::to_string(disc.firstTrack) + "+" + std::to_string(disc.lastTrack) + "+" +
                    std::to_string(disc.leadOut + kLeadInSectors);
  for (const CdRom::TocEntry& e : disc.entries) {
    toc += '+';
    toc += std::to_string(e.start + kLeadInSectors);
  }
  return Utf8ToWide(toc);
}

// Nothing is percent-encoded here, so discId and toc must already be fit for a URL.
std::string MusicBrainzDiscUrl(std::string_view base, std::string_view discId,
                               std::u16string_view toc) {
  std::string url(base);
  url += kDiscIdPath;
  url += discId;
  url += "?toc=";
  url += WideToUtf8(toc);
  url += kInclude;
  return url;
}

// Takes the count as a bare number or in quotes, 12 or "12". A result of 0 also stands for a
// missing or unreadable count, which MbPickMedium treats as unknown.
int MbTrackCount(std::string_view object) {
  size_t pos = 0;
  if (!ServiceJson::FindKey(object, "track-count", pos)) return 0;
  if (pos < object.size() && object[pos] == '"') ++pos;
  if (pos >= object.size() || !IsDigit(object[pos])) return 0;
  return LeadingNumber(object.substr(pos));
}

// Joins each name with its join phrase, so "A" with " & " and then "B" give "A & B". The plain
// "artist" string is read only when there is no list of credit objects.
std::u16string MbArtistCredit(std::string_view object) {
  std::vector<std::string> credits;
  if (ServiceJson::GetObjectArray(object, "artist-credit", credits)) {
    std::u16string artist;
    for (const std::string& credit : credits) {
      artist += Wide(credit, "name");
      artist += Wide(credit, "joinphrase");
    }
    return artist;
  }
  return Wide(object, "artist");
}

// A medium listing this disc id wins at once, even after an earlier candidate was remembered. Next
// comes the first medium whose track count matches or is unknown, then simply the first. The
// result is empty only when the release has no media objects.
std::string MbPickMedium(std::string_view release, std::string_view discId, int discTrackCount) {
  std::vector<std::string> media;
  if (!ServiceJson::GetObjectArray(release, "media", media)) return {};
  const std::string* remembered = nullptr;
  for (const std::string& medium : media) {
    std::vector<std::string> discs;
    if (ServiceJson::GetObjectArray(medium, "discs", discs)) {
      for (const std::string& disc : discs) {
        std::string id;
        if (ServiceJson::GetString(disc, "id", id) && id == discId) return medium;
      }
    }
    if (!remembered) {
      const int count = MbTrackCount(medium);
      if (count == discTrackCount || count == 0) remembered = &medium;
    }
  }
  return remembered ? *remembered : media.front();
}

bool MbParseTracks(std::string_view medium, std::vector<CdMetadataTrack>& out) {
  out.clear();
  std::vector<std::string> tracks;
  if (!ServiceJson::GetObjectArray(medium, "tracks", tracks)) return false;
  for (const std::string& track : tracks) {
    CdMetadataTrack t;
    std::string number;
    // Only leading digits count: "7" gives 7, while "A1" gives 0 and the track then needs a title
    // to be kept.
    if (ServiceJson::GetString(track, "number", number)) t.number = LeadingNumber(number);
    t.title = Wide(track, "title");
    t.artist = MbArtistCredit(track);
    size_t pos = 0;
    std::string recording;
    // The recording is consulted only when the track gave no artist; its title then fills in for a
    // missing one too.
    if (t.artist.empty() && ServiceJson::FindKey(track, "recording", pos) &&
        ServiceJson::ObjectAt(track, pos, recording)) {
      if (t.title.empty()) t.title = Wide(recording, "title");
      t.artist = MbArtistCredit(recording);
    }
    if (t.number > 0 || !t.title.empty()) out.push_back(std::move(t));
  }
  return !out.empty();
}

// An official, dated release whose medium matches in both count and parsed tracks scores 25 + 100
// + 40 = 165. The date test looks at length alone.
int MbScoreRelease(std::string_view release, std::string_view discId, int discTrackCount) {
  std::string status;
  const bool official = ServiceJson::GetString(release, "status", status) &&
                        EqualsIgnoringAsciiCase(status, kOfficial);
  int score = official ? kScoreOfficial : 0;
  std::string date;
  if (ServiceJson::GetString(release, "date", date) && date.size() > 3) {
    // Replaces the status points instead of adding to them: 25 in place of 20, or 5 in place of 0.
    score = official ? kScoreOfficialDated : kScoreDated;
  }
  const std::string medium = MbPickMedium(release, discId, discTrackCount);
  if (!medium.empty()) {
    if (MbTrackCount(medium) == discTrackCount) score += kScoreTrackCount;
    std::vector<CdMetadataTrack> tracks;
    if (MbParseTracks(medium, tracks) && static_cast<int>(tracks.size()) == discTrackCount) {
      score += kScoreTracksRead;
    }
  }
  return score;
}

bool MbParseDiscReply(std::string_view reply, std::string_view discId, int discTrackCount,
                      CdMetadataResult& out) {
  // Reset first, so a failed parse leaves no titles from an earlier disc, only the disc id.
  out = CdMetadataResult();
  out.musicBrainzDiscId = std::string(discId);
  std::vector<std::string> releases;
  if (!ServiceJson::GetObjectArray(reply, "releases", releases)) return false;
  size_t best = 0;
  int bestScore = 0;
  for (size_t i = 0; i < releases.size(); ++i) {
    const int score = MbScoreRelease(releases[i], discId, discTrackCount);
    // The first release is taken whatever its score, so best is set even if all score 0. The
    // strict comparison keeps the earlier release on a tie.
    if (i == 0 || score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  const std::string& release = releases[best];
  out.albumTitle = Wide(release, "title");
  out.albumArtist = MbArtistCredit(release);
  std::string date;
  // GetString empties date when the key is missing, so with neither date present the year check
  // below fails and out.date stays unset.
  if (!ServiceJson::GetString(release, "date", date) || date.size() < kYearDigits) {
    ServiceJson::GetString(release, "first-release-date", date);
  }
  bool year = date.size() >= kYearDigits;
  // All four leading characters must be digits: "2004-05-11" gives "2004".
  for (size_t i = 0; year && i < kYearDigits; ++i) year = IsDigit(date[i]);
  if (year) out.date = Utf8ToWide(date.substr(0, kYearDigits));
  ServiceJson::GetString(release, "id", out.releaseId);
  MbParseTracks(MbPickMedium(release, discId, discTrackCount), out.tracks);
  // A title without tracks, or tracks without a title, is enough for success.
  out.found = !out.albumTitle.empty() || !out.tracks.empty();
  return out.found;
}
