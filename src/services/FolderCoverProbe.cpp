// The folder probe of the cover-art service: the known cover names first, then the pictures of
// the folder and its picture sub-folders ranked by their names, cycling through the good ones,
// and for artist targets the parent folders named after the artist. Remote folders are never
// listed: only the known names are tried there.

#include <algorithm>
#include <filesystem>

#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/LocalPaths.h"
#include "media/LocationText.h"
#include "metadata/ArtistList.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"

namespace {

// Listed in the order they are tried, and the first accepted one wins. For remote folders the
// position is also the cycle index, so reordering changes what a cycle step shows.
constexpr std::u16string_view kKnownNames[] = {
    u"cover.jpg", u"cover.jpeg",       u"cover.png",       u"folder.jpg",   u"folder.png",
    u"front.jpg", u"front.jpeg",       u"front.png",       u"AlbumArt.jpg", u"封面.jpg",
    u"封面.png",  u"Covers/front.jpg", u"Covers/cover.jpg"};
constexpr int kKnownNameCount = static_cast<int>(std::size(kKnownNames));
// Looked for anywhere in the compacted stem and before the cover names, so "cover back" becomes
// "coverback" and scores 0 although it contains "cover".
constexpr std::u16string_view kExcludedWords[] = {u"back", u"rear",    u"disc", u"disk",
                                                  u"cd",   u"booklet", u"scan", u"扫描",
                                                  u"封底", u"碟面",    u"盘面", u"proof"};
constexpr std::u16string_view kPictureSubFolders[] = {u"covers", u"cover", u"artwork", u"scans"};
constexpr std::u16string_view kImageExtensions[] = {u".jpg", u".jpeg", u".png", u".webp", u".bmp"};
// Both limits count entries of every kind, not only pictures, and bound the work done in a very
// large folder.
constexpr int kMaxListedEntries = 512;
constexpr int kMaxSubFolderEntries = 128;
// A score must be above this for the name itself to mark a cover. A plain picture in the folder
// scores exactly 200 and so does not qualify.
constexpr int kSemanticScore = 200;
constexpr int kMaxArtistLevels = 4;

struct NameScore {
  std::u16string_view name;
  int32_t score;
};
// Compared with the whole compacted stem, so "Front Cover.png" matches "frontcover". These scores
// lie above those of kContainedNames: "cover" gets 1200, "mycover" only 850.
constexpr NameScore kExactNames[] = {
    {u"cover", 1200},    {u"封面", 1200},       {u"folder", 1150},
    {u"front", 1100},    {u"frontcover", 1100}, {u"coverfront", 1100},
    {u"albumart", 1050}, {u"albumcover", 1050}, {u"artwork", 1050}};
// The first word found decides, so a stem holding both "front" and "cover" gets 900, not 850.
constexpr NameScore kContainedNames[] = {{u"front", 900}, {u"封面", 900}, {u"cover", 850}};

// One value per thread, pointing at string literals that need no freeing. LastFolderProbeReason
// must be called on the thread that ran the probe, before its next probe.
thread_local const char* t_lastReason = "";

std::string U8(std::u16string_view text) { return WideToUtf8(text); }
const char* Ctx(const char* context) { return context ? context : ""; }

std::u16string StemOf(std::u16string_view path) {
  const std::u16string_view name = MediaSource::FileNamePart(path);
  return std::u16string(name.substr(0, name.size() - MediaSource::PathExtension(name).size()));
}

template <typename Visit>
void ListFolder(std::u16string_view folder, int maxEntries, Visit visit) {
  // With the error_code forms, a missing or unreadable folder looks like an empty one instead of
  // throwing, and an error midway ends the walk with what was already visited.
  std::error_code ec;
  std::filesystem::directory_iterator it(std::filesystem::path(PathToBytes(folder)),
                                         std::filesystem::directory_options::skip_permission_denied,
                                         ec);
  int entries = 0;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (++entries > maxEntries) break;
    visit(*it);
  }
}

}  // namespace

const char* LastFolderProbeReason() { return t_lastReason; }

int32_t ScoreCoverFileName(std::u16string_view path, bool inSubFolder) {
  // Lowered before the comparison, so "COVER.JPG" counts as a picture. Other file types score 0,
  // which CollectFolderCandidates drops.
  const std::u16string ext =
      MediaSource::ToLowerText(MediaSource::PathExtension(MediaSource::FileNamePart(path)));
  if (std::find(std::begin(kImageExtensions), std::end(kImageExtensions), ext) ==
      std::end(kImageExtensions))
    return 0;
  const std::u16string stem = NormalizeCoverName(StemOf(path));
  for (const std::u16string_view word : kExcludedWords)
    if (word.size() <= stem.size() && stem.find(word) != std::u16string::npos) return 0;
  for (const NameScore& n : kExactNames)
    if (stem == n.name) return n.score;
  for (const NameScore& n : kContainedNames)
    if (stem.find(n.name) != std::u16string::npos) return n.score;
  // A trailing number is judged only when no cover name matched: "img01" gets 650, "img02" 0 and
  // "img03" the plain score, while "cover02" has already returned 850.
  if (stem.ends_with(u"01")) return 650;
  if (stem.ends_with(u"02")) return 0;
  // Neither value is above kSemanticScore, so such a picture is used only when it is the sole
  // candidate.
  return inSubFolder ? 100 : 200;
}

// Appends to out without clearing it, so the calls for the folder and for its picture sub-folders
// build one list. An entry whose type cannot be read is skipped.
void CollectFolderCandidates(std::u16string_view folder, bool inSubFolder,
                             std::vector<FolderCoverCandidate>& out) {
  ListFolder(folder, kMaxListedEntries, [&](const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_regular_file(ec)) return;
    const std::u16string path = PathFromBytes(entry.path().native());
    const int32_t score = ScoreCoverFileName(path, inSubFolder);
    if (score > 0) out.push_back({score, path});
  });
}

// The steps run from cheap to costly: a path whose bytes cannot be loaded needs no identity check,
// which may have to sample audio files, and a rejected picture is never decoded. chosenPath is
// written only on success.
bool CoverArtCore::TryFolderCandidate(std::u16string_view path, int size, DecodedCover& out,
                                      std::u16string* chosenPath, const CoverIdentityTarget* target,
                                      std::u16string_view currentPath, const char* context,
                                      int* identityRejected) {
  // Skips the picture already shown, so that a cycle step brings a different one or fails.
  if (!currentPath.empty() && SamePath(path, currentPath)) return false;
  std::string bytes;
  if (!LoadEncodedCoverBytes(path, bytes)) return false;
  // Refusals write no log line here; they are counted for the summary line of ProbeFolderCover.
  if (target && !AcceptCoverIdentity(path, *target, nullptr)) {
    if (identityRejected) ++*identityRejected;
    return false;
  }
  if (!DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, size,
                        U8(path))) {
    if (context)
      RuntimeLog::Instance().Printf(
          "CoverArt folder candidate context=%s result=decode_failed bytes=%zu path=%s", context,
          bytes.size(), U8(path).c_str());
    return false;
  }
  if (chosenPath) *chosenPath = std::u16string(path);
  return true;
}

bool CoverArtCore::ProbeArtistParentFolders(std::u16string_view folder, int size, DecodedCover& out,
                                            std::u16string* chosenPath,
                                            const CoverIdentityTarget* target,
                                            std::u16string_view currentPath, const char* context) {
  if (!target || target->kind != CoverIdentityKind::Artist || target->artist.empty()) return false;
  std::vector<std::u16string> names;
  // Names are gathered for the full artist text and for its primary artist, so a folder named
  // after either can match.
  CollectArtistNameVariants(names, target->artist);
  CollectArtistNameVariants(names, PrimaryArtistName(target->artist));
  // The climb starts one level up, since the caller has already tried the folder itself.
  std::u16string level = zfs::ParentPath(folder);
  for (int i = 0; i < kMaxArtistLevels && !level.empty(); ++i) {
    // The first level that does not match the artist ends the climb, so known names in unrelated
    // folders higher up are not tried.
    if (!PathMatchesArtistNames(level, names)) return false;
    for (const std::u16string_view name : kKnownNames) {
      const std::u16string path = zfs::JoinPath(level, name);
      if (TryFolderCandidate(path, size, out, chosenPath, target, currentPath, context, nullptr)) {
        RuntimeLog::Instance().Printf("CoverArt artist parent known-name candidate path=%s",
                                      U8(path).c_str());
        // The caller has already set a failure reason; a cover found here clears it.
        t_lastReason = "";
        return true;
      }
    }
    const std::u16string parent = zfs::ParentPath(level);
    // Stops where a path is its own parent, which would otherwise be tried again at each remaining
    // step.
    if (parent == level) break;
    level = parent;
  }
  return false;
}

// A local probe tries the known names, then the ranked list, then the artist's parent folders; the
// first and last only for cycleIndex 0. candidateCount tells the caller how many positions it can
// cycle through and stays 0 when the local listing gives no clear choice.
bool CoverArtCore::ProbeFolderCover(std::u16string_view hint, int size, DecodedCover& out,
                                    const char* context, std::u16string* chosenPath,
                                    int32_t cycleIndex, int* candidateCount,
                                    const CoverIdentityTarget* target,
                                    std::u16string_view currentPath) {
  out = DecodedCover{};
  if (chosenPath) chosenPath->clear();
  if (candidateCount) *candidateCount = 0;
  if (size < 1) size = CoverArtService::kDefaultDecodeSize;
  auto& log = RuntimeLog::Instance();
  t_lastReason = "";
  if (hint.empty()) {
    t_lastReason = "empty_hint";
    if (context) log.Printf("CoverArt folder probe context=%s result=empty_hint", context);
    return false;
  }
  const std::u16string folder = CoverEvidenceFolder(hint);
  if (folder.empty()) {
    t_lastReason = "empty_directory";
    if (context)
      log.Printf("CoverArt folder probe context=%s result=empty_directory hint=%s", context,
                 U8(hint).c_str());
    return false;
  }
  const bool remote = MediaSource::IsRemotePath(hint);
  if (context)
    log.Printf("CoverArt folder probe context=%s begin hint=%s dir=%s remote=%d lod=%d", context,
               U8(hint).c_str(), U8(folder).c_str(), remote ? 1 : 0, size);

  if (remote) {
    if (candidateCount) *candidateCount = kKnownNameCount;
    // The remainder keeps the sign of cycleIndex, so the count is added and the remainder taken
    // again: with 13 names, -1 becomes 12 and 14 becomes 1.
    int start = ((cycleIndex % kKnownNameCount) + kKnownNameCount) % kKnownNameCount;
    // A known current picture overrides cycleIndex: the search starts just after it, goes once
    // round, and reaches the current one last, where TryFolderCandidate skips it.
    if (!currentPath.empty()) {
      for (int i = 0; i < kKnownNameCount; ++i) {
        if (SamePath(zfs::JoinPath(folder, kKnownNames[i]), currentPath)) {
          start = (i + 1) % kKnownNameCount;
          break;
        }
      }
    }
    for (int k = 0; k < kKnownNameCount; ++k) {
      const std::u16string path = zfs::JoinPath(folder, kKnownNames[(start + k) % kKnownNameCount]);
      if (TryFolderCandidate(path, size, out, chosenPath, target, currentPath, context, nullptr)) {
        log.Printf("CoverArt NAS local candidate path=%s", U8(path).c_str());
        return true;
      }
    }
    t_lastReason = "no_remote_candidate";
    if (context)
      log.Printf("CoverArt folder probe context=%s result=no_remote_candidate dir=%s", context,
                 U8(folder).c_str());
    return false;
  }

  // A first request can often be answered without listing the folder. Later cycle steps skip this,
  // as it would return the same first match again.
  if (cycleIndex == 0) {
    for (const std::u16string_view name : kKnownNames) {
      const std::u16string path = zfs::JoinPath(folder, name);
      if (TryFolderCandidate(path, size, out, chosenPath, target, currentPath, context, nullptr)) {
        if (candidateCount) *candidateCount = kKnownNameCount;
        log.Printf("CoverArt local known-name candidate path=%s", U8(path).c_str());
        return true;
      }
    }
  }

  std::vector<FolderCoverCandidate> candidates;
  CollectFolderCandidates(folder, false, candidates);
  ListFolder(folder, kMaxSubFolderEntries, [&](const std::filesystem::directory_entry& entry) {
    std::error_code ec;
    if (!entry.is_directory(ec)) return;
    // Compacted like the file names, so a folder called "Art Work" matches "artwork". Only direct
    // sub-folders are looked at.
    const std::u16string name = NormalizeCoverName(PathFromBytes(entry.path().filename().native()));
    if (std::find(std::begin(kPictureSubFolders), std::end(kPictureSubFolders), name) !=
        std::end(kPictureSubFolders))
      CollectFolderCandidates(PathFromBytes(entry.path().native()), true, candidates);
  });
  // Equal scores go to the shorter file name, so "cover.jpg" comes before "cover.jpeg" although
  // both score 1200. Remaining ties keep the order of the listing.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const FolderCoverCandidate& a, const FolderCoverCandidate& b) {
                     if (a.score != b.score) return a.score > b.score;
                     return MediaSource::FileNamePart(a.path).size() <
                            MediaSource::FileNamePart(b.path).size();
                   });

  // The list is sorted, so the first score is the highest. Without a telling name, a lone picture
  // is accepted, but two plain ones scoring 200 each are ambiguous and refused.
  const bool semantic = !candidates.empty() && candidates.front().score > kSemanticScore;
  if (!semantic && candidates.size() != 1) {
    t_lastReason = "no_unambiguous_candidate";
    if (context)
      log.Printf(
          "CoverArt folder probe context=%s result=no_unambiguous_candidate dir=%s candidates=%zu",
          context, U8(folder).c_str(), candidates.size());
    return cycleIndex == 0 &&
           ProbeArtistParentFolders(folder, size, out, chosenPath, target, currentPath, context);
  }
  if (context)
    log.Printf("CoverArt folder probe context=%s candidates=%zu semantic=%d topScore=%d top=%s",
               context, candidates.size(), semantic ? 1 : 0, candidates.front().score,
               U8(candidates.front().path).c_str());

  size_t n = 1;
  if (semantic) {
    // Sorting has put the good names in front, so n is the length of that run: scores 1200, 850
    // and 200 give 2, and the plain picture is left out of the cycle.
    n = 0;
    while (n < candidates.size() && candidates[n].score > kSemanticScore) ++n;
  }
  if (candidateCount) *candidateCount = static_cast<int>(n);
  const int32_t count = static_cast<int32_t>(n);
  // n is at least 1 here, so the remainder is defined. With three candidates, index -1 gives 2 and
  // index 4 gives 1.
  int32_t start = (count + cycleIndex % count) % count;
  if (!currentPath.empty()) {
    for (size_t i = 0; i < n; ++i) {
      if (SamePath(candidates[i].path, currentPath)) {
        start = static_cast<int32_t>((i + 1) % n);
        break;
      }
    }
  }
  int identityRejected = 0;
  for (size_t k = 0; k < n; ++k) {
    // Wraps past the end, so each good candidate is tried once, whatever the start.
    const FolderCoverCandidate& c = candidates[(static_cast<size_t>(start) + k) % n];
    if (TryFolderCandidate(c.path, size, out, chosenPath, target, currentPath, context,
                           &identityRejected)) {
      log.Printf("CoverArt local candidate score=%d path=%s", c.score, U8(c.path).c_str());
      return true;
    }
  }
  // Set before the parent folders are tried, so it remains when they fail too.
  t_lastReason = "all_candidates_failed";
  if (context)
    log.Printf(
        "CoverArt folder probe context=%s result=all_candidates_failed dir=%s identityRejected=%d",
        Ctx(context), U8(folder).c_str(), identityRejected);
  return cycleIndex == 0 &&
         ProbeArtistParentFolders(folder, size, out, chosenPath, target, currentPath, context);
}
