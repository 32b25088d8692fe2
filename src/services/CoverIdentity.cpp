/*
 * Decides whether a picture belongs to the artist or album it was found for. Names are normalised
 * and looked for in the picture's file name and enclosing folders; AcceptCoverIdentity is the gate
 * that combines these checks. When the path of a local picture does not name the album, it samples
 * the audio files in the picture's folder, first by title and then by tags. Those sampled verdicts
 * are shared by all threads in one map behind a mutex, while the other checks keep no state here.
 */
#include "services/CoverIdentity.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/AudioFileTypes.h"
#include "media/LocalPaths.h"
#include "media/LocationText.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/ArtistList.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagService.h"
#include "metadata/TrackArtists.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr int kMaxFolderLevels = 8;
constexpr int kMaxSampleEntries = 256;
constexpr int kMaxSampledAudio = 16;
constexpr size_t kVerdictCacheLimit = 1024;
constexpr size_t kShortLatinNameLength = 3;
constexpr size_t kFolderNameMinContain = 4;
constexpr std::u16string_view kPictureSubFolders[] = {u"covers", u"cover", u"artwork", u"scans"};

std::mutex& VerdictMutex() {
  static std::mutex mutex;
  return mutex;
}

// guarded by VerdictMutex()
std::unordered_map<std::u16string, bool>& Verdicts() {
  static std::unordered_map<std::u16string, bool> verdicts;
  return verdicts;
}

std::u16string StemOf(std::u16string_view path) {
  const std::u16string_view name = MediaSource::FileNamePart(path);
  const std::u16string_view ext = MediaSource::PathExtension(name);
  return std::u16string(name.substr(0, name.size() - ext.size()));
}

bool HasExtension(std::u16string_view path) {
  return !MediaSource::PathExtension(MediaSource::FileNamePart(path)).empty();
}

// Calls visit with each enclosing folder's own name, nearest first, at most kMaxFolderLevels;
// stops when visit returns true (and returns true).
template <typename Visit>
bool WalkFolderNames(std::u16string_view path, int maxLevels, Visit visit) {
  std::u16string folder = zfs::ParentPath(path);
  for (int level = 0; level < maxLevels && !folder.empty(); ++level) {
    if (visit(zfs::LastComponent(folder))) return true;
    // A root can be its own parent; without this stop it would be visited again until the levels
    // run out.
    const std::u16string parent = zfs::ParentPath(folder);
    if (parent == folder) break;
    folder = parent;
  }
  return false;
}

std::string Utf8(std::u16string_view text) { return WideToUtf8(text); }

}  // namespace

// Kind 2 asks for no check and an unknown kind becomes Any; AcceptCoverIdentity lets both through.
// The artist is cut to its primary name here, the album is kept whole.
CoverIdentityTarget CoverIdentityTarget::FromQuery(int queryKind, std::u16string_view artist,
                                                   std::u16string_view album) {
  CoverIdentityTarget target;
  switch (queryKind) {
    case 0:
      target.kind = CoverIdentityKind::Artist;
      break;
    case 1:
      target.kind = CoverIdentityKind::Album;
      break;
    case 2:
      target.kind = CoverIdentityKind::None;
      break;
    default:
      target.kind = CoverIdentityKind::Any;
      break;
  }
  target.artist = PrimaryArtistName(artist);
  target.album = std::u16string(album);
  return target;
}

// Both sides of a comparison need this form: "a-b_c 1.d" becomes "abc1d". Text made only of
// separators becomes empty, so callers must handle an empty result.
std::u16string NormalizeCoverName(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'\t' || c == u' ' || c == u'-' || c == u'.' || c == u'_') continue;
    out.push_back(MediaSource::LowerChar(c));
  }
  return out;
}

// Only text is normalised here; name must already be in NormalizeCoverName form or it may never
// match. With name "u2", the text "u2" matches but "u2 live" does not, as a two-character ASCII
// name needs equality.
bool CoverNameContains(std::u16string_view text, std::u16string_view name) {
  // An empty name would be found in every text.
  if (name.empty()) return false;
  const std::u16string u = NormalizeCoverName(text);
  if (u == name) return true;
  if (name.size() > u.size() || u.find(name) == std::u16string::npos) return false;
  // A short Latin name must be a whole component; a short CJK name may sit inside one.
  if (name.size() < kShortLatinNameLength &&
      std::all_of(name.begin(), name.end(), [](char16_t c) { return c < 128; }))
    return false;
  return true;
}

// Each path component is tested by itself, so a name split over two folders does not match. name
// must be normalised, as for CoverNameContains.
bool PathHasCoverName(std::u16string_view path, std::u16string_view name) {
  if (path.empty() || name.empty()) return false;
  if (CoverNameContains(StemOf(path), name)) return true;
  return WalkFolderNames(path, kMaxFolderLevels, [&](const std::u16string& folderName) {
    return CoverNameContains(folderName, name);
  });
}

// Stores the normalised form, which is what lets the lists go straight into PathHasCoverName.
// Names that normalise to the same text are kept once, in the order of their first arrival.
void AddUniqueCoverName(std::vector<std::u16string>& names, std::u16string_view name) {
  std::u16string normalized = NormalizeCoverName(name);
  if (normalized.empty()) return;
  if (std::find(names.begin(), names.end(), normalized) != names.end()) return;
  names.push_back(std::move(normalized));
}

void CollectArtistNameVariants(std::vector<std::u16string>& names, std::u16string_view artist) {
  for (const std::u16string& alias : ArtistCatalog::Instance().AliasesOf(artist))
    AddUniqueCoverName(names, alias);
  AddUniqueCoverName(names, PrimaryArtistName(artist));
  AddUniqueCoverName(names, artist);
}

// Works in two passes. The first looks for the names as text in the path; the second looks up each
// component in the artist catalogue and compares the primary name found there, so a folder under
// another catalogued spelling can still match.
bool PathMatchesArtistNames(std::u16string_view path, const std::vector<std::u16string>& names) {
  if (path.empty() || names.empty()) return false;
  for (const std::u16string& n : names)
    if (PathHasCoverName(path, n)) return true;

  const auto matches = [&](const std::u16string& component) {
    if (component.empty()) return false;
    const std::u16string display = ArtistCatalog::Instance().Lookup(component).name;
    if (display.empty()) return false;
    // The second pass needs equality with a listed name, not containment.
    const std::u16string primary = NormalizeCoverName(PrimaryArtistName(display));
    return !primary.empty() && std::find(names.begin(), names.end(), primary) != names.end();
  };
  const std::u16string first =
      HasExtension(path) ? StemOf(path) : std::u16string(MediaSource::FileNamePart(path));
  if (matches(first)) return true;
  // The last path component was tested above and uses one of the eight levels, leaving seven
  // folders.
  return WalkFolderNames(path, kMaxFolderLevels - 1, matches);
}

bool PathHasArtistEvidence(std::u16string_view path, std::u16string_view artist) {
  std::vector<std::u16string> names;
  CollectArtistNameVariants(names, artist);
  // Aliases are looked up under the primary name as well as the full credit; AddUniqueCoverName
  // drops the repeats.
  CollectArtistNameVariants(names, PrimaryArtistName(artist));
  return PathMatchesArtistNames(path, names);
}

std::u16string CoverEvidenceFolder(std::u16string_view path) {
  if (path.empty()) return {};
  // A remote path is judged by its text alone: with an extension it counts as a file, without one
  // as the folder itself.
  if (MediaSource::IsRemotePath(path))
    return HasExtension(path) ? zfs::ParentPath(path) : std::u16string(path);
  if (zfs::IsDirectory(path)) return std::u16string(path);
  // A local path that is not a directory, even one that does not exist, gives its parent. Trailing
  // slashes are trimmed, but a lone "/" stays.
  std::u16string parent = zfs::ParentPath(path);
  while (parent.size() > 1 && parent.back() == u'/') parent.pop_back();
  return parent;
}

bool FolderNameMatchesCoverName(std::u16string_view path, std::u16string_view name) {
  if (path.empty() || name.empty()) return false;
  const std::u16string leaf = zfs::LastComponent(CoverEvidenceFolder(path));
  const std::u16string a = NormalizeCoverName(name);
  const std::u16string b = NormalizeCoverName(leaf);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // Containment works both ways but needs four characters on each side: "abcd" matches "abcd
  // live", while "abc" does not match "abcd".
  if (a.size() >= kFolderNameMinContain && b.size() >= kFolderNameMinContain) {
    if (a.size() > b.size()) return a.find(b) != std::u16string::npos;
    return b.find(a) != std::u16string::npos;
  }
  return false;
}

// A null context only turns logging off; it does not change the verdict. The cheap path checks
// come first, so the folder is read only for a local album picture whose path does not name the
// album.
bool AcceptCoverIdentity(std::u16string_view imagePath, const CoverIdentityTarget& target,
                         const char* context) {
  if (target.kind == CoverIdentityKind::None || imagePath.empty()) return true;
  const std::u16string na = NormalizeCoverName(PrimaryArtistName(target.artist));
  const std::u16string nb = NormalizeCoverName(target.album);
  // With neither name there is nothing to compare, so the picture is accepted.
  if (na.empty() && nb.empty()) return true;
  const int kind = static_cast<int>(target.kind);

  if (target.kind == CoverIdentityKind::Artist) {
    const bool evidence = PathHasArtistEvidence(imagePath, target.artist);
    if (!evidence && context)
      RuntimeLog::Instance().Printf(
          "CoverArt identity reject context=%s reason=artist_without_folder_name target=%d "
          "artist=%s image=%s",
          context, kind, Utf8(target.artist).c_str(), Utf8(imagePath).c_str());
    return evidence;
  }
  // From here on the target is an album.
  if (target.kind == CoverIdentityKind::Any) return true;
  if (PathHasCoverName(imagePath, nb)) return true;
  if (MediaSource::IsRemotePath(imagePath)) {
    if (context)
      RuntimeLog::Instance().Printf(
          "CoverArt identity reject context=%s reason=remote_without_path_evidence target=%d "
          "artist=%s album=%s image=%s",
          context, kind, Utf8(target.artist).c_str(), Utf8(target.album).c_str(),
          Utf8(imagePath).c_str());
    return false;
  }

  // A picture in a "Scans" or "Covers" folder speaks for the album folder above it.
  std::u16string folder = zfs::ParentPath(imagePath);
  const std::u16string folderName = NormalizeCoverName(zfs::LastComponent(folder));
  if (std::find(std::begin(kPictureSubFolders), std::end(kPictureSubFolders), folderName) !=
      std::end(kPictureSubFolders))
    folder = zfs::ParentPath(folder);

  // The key holds the folder, not the picture, so all pictures of one album folder share a
  // verdict, including those in its "Scans" folder. The line breaks keep the parts apart.
  const std::u16string key = PathKey(LexicallyNormalPath(folder)) + u"\n" +
                             Utf8ToWide(std::to_string(kind)) + u"\n" + na + u"\n" + nb;
  {
    // The lock is dropped before the folder is read, so slow disk work does not hold up other
    // threads. Two threads may work out the same key; the later one just stores its verdict over
    // the first.
    std::lock_guard lock(VerdictMutex());
    const auto it = Verdicts().find(key);
    if (it != Verdicts().end()) return it->second;
  }

  int sampled = 0, artistMatches = 0, artistMisses = 0, albumMatches = 0;
  std::vector<std::u16string> unnamed;  // sampled tracks whose file name does not name the album
  std::error_code ec;
  // The error_code form makes a missing or unreadable folder end the loop instead of throwing.
  // Nothing is then sampled and the verdict is false.
  std::filesystem::directory_iterator it(std::filesystem::path(PathToBytes(folder)),
                                         std::filesystem::directory_options::skip_permission_denied,
                                         ec);
  int entries = 0;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Every entry counts towards the 256, audio or not, so a folder full of other files stays
    // cheap; 16 audio files end the sampling sooner.
    if (++entries > kMaxSampleEntries || sampled >= kMaxSampledAudio) break;
    std::error_code typeError;
    // A separate error code lets a failed type query skip one entry without ending the whole loop.
    if (!it->is_regular_file(typeError)) continue;
    const std::u16string file = PathFromBytes(it->path().native());
    if (!IsAudioFile(file)) continue;
    ++sampled;
    const std::u16string title = TrackTitleFromPath(file);
    if (!na.empty()) {
      const std::vector<std::u16string> artists = ResolveTrackArtists(u"", u"", title, u"", file);
      if (!artists.empty()) {
        const bool hit = std::any_of(artists.begin(), artists.end(), [&](const auto& x) {
          return NormalizeCoverName(PrimaryArtistName(x)) == na;
        });
        // The artist counts only feed the log line; the verdict rests on albumMatches. A track
        // with no resolved artist is in neither count.
        ++(hit ? artistMatches : artistMisses);
      }
    }
    if (!nb.empty() && CoverNameContains(title, nb)) {
      ++albumMatches;
    } else if (!nb.empty()) {
      unnamed.push_back(file);
    }
  }
  // One sampled track needs one match; more need at least two matches and at least half. Of 5
  // tracks, 2 matches fail (4 < 5) and 3 pass (6 >= 5). No tracks means no.
  const auto enough = [&sampled](int matches) {
    return sampled <= 1 ? matches >= 1 : (matches >= 2 && 2 * matches >= sampled);
  };
  // Tracks named only by number ("01.flac") still say their album in their tags; those are read
  // only when the file names alone do not decide.
  if (!enough(albumMatches)) {
    // The list holds only tracks not yet counted, so no track counts twice, and the sampling cap
    // limits this to 16 tag reads.
    for (const std::u16string& file : unnamed) {
      TrackTags tags;
      if (ReadFileTags(file, tags, nullptr, false) && tags.album &&
          CoverNameContains(*tags.album, nb))
        ++albumMatches;
    }
  }
  const bool verdict = enough(albumMatches);
  if (context)
    RuntimeLog::Instance().Printf(
        "CoverArt identity %s context=%s target=%d artist=%s album=%s sampled=%d artist=%d/%d "
        "album=%d/%d image=%s",
        verdict ? "accept" : "reject", context, kind, Utf8(target.artist).c_str(),
        Utf8(target.album).c_str(), sampled, artistMatches, artistMatches + artistMisses,
        albumMatches, albumMatches, Utf8(imagePath).c_str());

  std::lock_guard lock(VerdictMutex());
  // A full map is emptied as a whole; lost verdicts are simply worked out again when next asked
  // for.
  if (Verdicts().size() >= kVerdictCacheLimit) Verdicts().clear();
  Verdicts()[key] = verdict;
  return verdict;
}

void ClearCoverIdentityCacheForTesting() {
  std::lock_guard lock(VerdictMutex());
  Verdicts().clear();
}
