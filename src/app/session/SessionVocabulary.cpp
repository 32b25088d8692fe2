/*
 * Holds the rules that capture and restore must agree on, so that what one run stores the next can
 * read back. A library queue is stored as positions in its category list plus a fingerprint of
 * that list, and replayed only when size and fingerprint still match. On loading, the file is read
 * once, a damaged one is kept aside, and the salvaged record is then repaired in place. Repairs
 * are counted rather than reported as errors, so one bad value does not lose the rest of the
 * session.
 */
#include "app/session/SessionVocabulary.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "foundation/DataFile.h"
#include "foundation/Fnv1a.h"
#include "foundation/JsonScan.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SessionState.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/SessionStore.h"
#include "media/ZipAudio.h"
#include "platform/fs/FileSystem.h"

namespace {

// Bounds the sides and also the distance of the left and top edges from zero, in both directions.
constexpr int32_t kMaxRectSide = 32767;
constexpr std::u16string_view kCdScheme = u"cd-audio://";

// Drops locations a session may not bring back; the index follows the entries kept.
int32_t FilterLocations(std::vector<std::u16string>& items, int32_t* index, const char* list) {
  // Entries that pass are moved out of items, so the old list is spent until kept replaces it at
  // the end.
  int32_t dropped = 0;
  std::vector<std::u16string> kept;
  kept.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (IsRestorableLocation(items[i])) {
      kept.push_back(std::move(items[i]));
      continue;
    }
    ++dropped;
    RuntimeLog::Instance().WriteLine(
        std::string("session: dropped a location of unknown kind from ") + list + ": " +
        WideToUtf8(items[i]));
    // kept.size() is where the dropped entry would have stood, so only an index beyond it moves
    // down. With A, bad, C and index 2, the drop makes it 1, still C. An index on the dropped
    // entry itself stays and so names the next one kept; CheckIndex handles the case where none
    // follows.
    if (index && *index > static_cast<int32_t>(kept.size())) --*index;
  }
  items = std::move(kept);
  return dropped;
}

// An index outside its list becomes 0, or -1 for an empty list.
int32_t CheckIndex(int32_t* index, size_t size) {
  // Returns 1 when it changed the index and 0 otherwise, so callers can add the result to their
  // repair count.
  if (size == 0) {
    if (*index == -1) return 0;
    *index = -1;
    return 1;
  }
  if (*index >= 0 && static_cast<size_t>(*index) < size) return 0;
  if (*index == -1) return 0;  // "none" stays none
  *index = 0;
  return 1;
}

// The fingerprint of the category paths as sessions written before hashed them ('/' as '\' and
// each unit lower-cased): the order such a session stored still replays on the first start after.
std::string EarlierPathsFingerprint(const std::vector<std::u16string>& paths) {
  // The arithmetic has to stay bit for bit as it is, because its result is compared with
  // signatures already stored in session files.
  std::vector<uint64_t> hashes;
  hashes.reserve(paths.size());
  for (const std::u16string& path : paths) {
    uint64_t h = kFnv1a64OffsetBasis;
    for (char16_t unit : path) {
      if (unit == u'/') unit = u'\\';
      h = (h ^ MediaSource::LowerChar(unit)) * kFnv1a64PrimeSquared;
    }
    hashes.push_back(h);
  }
  return FingerprintPathHashes(hashes);
}

// An absent rectangle is not checked and counts as no repair. A bad one loses only its flag; its
// coordinates stay.
int32_t CheckRect(bool* present, int32_t l, int32_t t, int32_t r, int32_t b) {
  if (!*present || IsUsableRestoredRect(l, t, r, b)) return 0;
  *present = false;
  return 1;
}

}  // namespace

bool IsEmptyCategoryMarker(std::string_view key) {
  // Three spellings are accepted. An empty key is not a marker: it means that no key was stored.
  return key == kEmptyCategoryMarker || key == std::string_view("\x01", 1) || key == "u0001";
}

std::u16string CategoryKeyToWide(std::string_view key) {
  return IsEmptyCategoryMarker(key) ? std::u16string() : PathFromBytes(key);
}

// Mode 12 is folded into 1, and 0 means there is no usable mode, as for 10, so the caller must
// choose a fallback.
int32_t NormalizeLibraryViewMode(int32_t mode) {
  if (mode == 1 || mode == 12) return 1;
  if ((mode >= 2 && mode <= 9) || mode == 11 || mode == 13 || mode == 14) return mode;
  return 0;
}

// Modes without a case of their own, such as 1 or 11, give dimension 0.
int32_t LibraryDimensionOfViewMode(int32_t mode) {
  switch (mode) {
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    case 5:
      return 4;
    case 6:
      return 5;
    case 7:
      return 6;
    case 13:
      return 7;
    case 14:
      return 8;
    default:
      return 0;
  }
}

std::string FingerprintPathHashes(const std::vector<uint64_t>& hashes) {
  uint64_t h = kFnv1a64OffsetBasis;
  for (uint64_t value : hashes) {
    // Bytes are taken lowest first by shifting, so the fingerprint does not depend on the
    // machine's byte order.
    for (int i = 0; i < 8; ++i) h = Fnv1a64Step(h, static_cast<uint8_t>(value >> (8 * i)));
  }
  // The count goes in last, after every hash, and takes part in the final multiplication.
  h ^= static_cast<uint64_t>(hashes.size());
  h *= kFnv1a64Prime;
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
  return text;
}

QueueOrderEncoding EncodeQueueOrder(PathsView queue, const std::vector<uint64_t>& baseHashes) {
  QueueOrderEncoding out;
  if (baseHashes.empty()) return out;
  const std::vector<uint64_t> hashes = HashPathKeys(queue);
  // An empty encoding stands for "same as the category", so an unchanged queue stores no order.
  if (hashes == baseHashes) return out;
  std::unordered_map<uint64_t, int32_t> firstPosition;
  firstPosition.reserve(baseHashes.size());
  for (size_t i = 0; i < baseHashes.size(); ++i) {
    // emplace keeps the first position of a repeated hash, so every copy of that track in the
    // queue is stored as the same position.
    firstPosition.emplace(baseHashes[i], static_cast<int32_t>(i));
  }
  out.order.reserve(queue.size());
  for (size_t i = 0; i < queue.size(); ++i) {
    const auto it = firstPosition.find(hashes[i]);
    if (it != firstPosition.end()) {
      out.order.push_back(it->second);
    } else {
      out.extras.push_back(queue[i]);
      // The extra is added before the size is read, so the first one becomes -1. Base A, B, C with
      // queue C, X, A gives order 2, -1, 0 and extras X.
      out.order.push_back(-static_cast<int32_t>(out.extras.size()));
    }
  }
  if (!out.order.empty()) {
    out.baseSize = static_cast<int32_t>(baseHashes.size());
    out.baseSignature = FingerprintPathHashes(baseHashes);
  }
  return out;
}

bool ReplayQueueOrder(const std::vector<std::u16string>& categoryPaths,
                      const QueueOrderEncoding& encoding, std::vector<std::u16string>* out) {
  if (encoding.order.empty() || encoding.baseSize != static_cast<int32_t>(categoryPaths.size()))
    return false;
  // The earlier hash is worked out only when the current one does not match.
  if (FingerprintPathHashes(HashPathKeys(categoryPaths)) != encoding.baseSignature &&
      EarlierPathsFingerprint(categoryPaths) != encoding.baseSignature)
    return false;
  std::vector<std::u16string> paths;
  paths.reserve(encoding.order.size());
  for (int32_t e : encoding.order) {
    if (e >= 0) {
      if (e >= static_cast<int32_t>(categoryPaths.size())) return false;
      paths.push_back(categoryPaths[e]);
    } else {
      // Widened before negating, since the lowest 32-bit value has no positive counterpart. Entry
      // -1 gives extra 0 and -2 gives extra 1.
      const int64_t extra = -static_cast<int64_t>(e) - 1;
      if (extra >= static_cast<int64_t>(encoding.extras.size())) return false;
      paths.push_back(encoding.extras[extra]);
    }
  }
  if (paths.empty()) return false;
  *out = std::move(paths);
  return true;
}

bool IsRestorableLocation(std::u16string_view location) {
  if (location.empty()) return false;
  // Only the form is checked here; whether the file exists is not asked.
  if (location.front() == u'/') return true;
  if (ZipAudio::IsZipAudioUrl(location)) return true;
  // The strict comparison asks for something after the scheme, so the bare scheme does not pass
  // this test.
  if (location.size() > kCdScheme.size() &&
      MediaSource::EqualsNoCase(location.substr(0, kCdScheme.size()), kCdScheme)) {
    return true;
  }
  return MediaSource::IsNetworkStream(location);
}

bool IsUsableRestoredRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Stored edges can be any 32-bit values, so the difference is taken in 64 bits, where it cannot
  // overflow.
  const int64_t width = int64_t{right} - left;
  const int64_t height = int64_t{bottom} - top;
  return width > 0 && height > 0 && width <= kMaxRectSide && height <= kMaxRectSide &&
         std::abs(int64_t{left}) <= kMaxRectSide && std::abs(int64_t{top}) <= kMaxRectSide;
}

double CheckedStartPosition(double position, double duration) {
  if (!std::isfinite(position) || position < 0) return 0;
  // A duration of 0 or less skips this test. With a duration of 180, both 180 and 200 start at 0,
  // while 179 is kept.
  if (duration > 0 && position >= duration) return 0;
  return position;
}

int32_t SanitizeRestoredSession(SessionState& s) {
  int32_t repairs = 0;
  // Each list is filtered before its index is checked, because the check needs the size that is
  // left.
  repairs += FilterLocations(s.items, &s.index, "items");
  repairs += CheckIndex(&s.index, s.items.size());
  repairs += FilterLocations(s.temporaryItems, &s.temporaryIndex, "temporaryItems");
  repairs += CheckIndex(&s.temporaryIndex, s.temporaryItems.size());
  repairs += FilterLocations(s.cdItems, &s.cdIndex, "cdItems");
  repairs += CheckIndex(&s.cdIndex, s.cdItems.size());
  repairs += FilterLocations(s.zipItems, &s.zipIndex, "zipItems");
  repairs += CheckIndex(&s.zipIndex, s.zipItems.size());
  for (ZipPlaylistState& zip : s.zipPlaylists) {
    repairs += FilterLocations(zip.items, &zip.index, "zipPlaylists");
    repairs += CheckIndex(&zip.index, zip.items.size());
  }
  if (s.urlTitles.size() == s.urlItems.size()) {
    // Titles travel with their URLs.
    std::vector<std::u16string> items;
    std::vector<std::u16string> titles;
    for (size_t i = 0; i < s.urlItems.size(); ++i) {
      if (!MediaSource::IsNetworkStream(s.urlItems[i])) {
        ++repairs;
        continue;
      }
      items.push_back(std::move(s.urlItems[i]));
      titles.push_back(std::move(s.urlTitles[i]));
    }
    s.urlItems = std::move(items);
    s.urlTitles = std::move(titles);
  } else {
    repairs += FilterLocations(s.urlItems, nullptr, "urlItems");
    // With unequal counts no title can be matched to its URL, so all are replaced by blanks, one
    // for each URL kept.
    s.urlTitles.assign(s.urlItems.size(), std::u16string());
  }
  repairs += CheckIndex(&s.urlIndex, s.urlItems.size());
  // Must run before the order is checked. EncodeQueueOrder uses every extra once, so after a drop
  // the order's lowest entry points past the shorter list and the whole order goes: with one of
  // two extras left, -2 asks for extra 1.
  repairs += FilterLocations(s.libraryQueueExtraItems, nullptr, "libraryQueueExtraItems");

  if (!std::isfinite(s.position) || s.position < 0) {
    s.position = 0;
    ++repairs;
  }
  for (int32_t e : s.libraryQueueOrder) {
    const bool bad = e >= 0 ? e >= s.libraryQueueBaseSize
                            : -static_cast<int64_t>(e) - 1 >=
                                  static_cast<int64_t>(s.libraryQueueExtraItems.size());
    if (bad) {
      s.libraryQueueOrder.clear();
      s.libraryQueueExtraItems.clear();
      s.libraryQueueBaseSize = 0;
      s.libraryQueueBaseSignature.clear();
      ++repairs;
      // The loop's iterators are invalid once the order is cleared, so it has to end here.
      break;
    }
  }
  repairs += CheckRect(&s.hasWindow, s.windowLeft, s.windowTop, s.windowRight, s.windowBottom);
  repairs += CheckRect(&s.hasPlaylistWindow, s.playlistLeft, s.playlistTop, s.playlistRight,
                       s.playlistBottom);
  repairs += CheckRect(&s.hasEqWindow, s.eqLeft, s.eqTop, s.eqRight, s.eqBottom);
  repairs +=
      CheckRect(&s.hasLyricsWindow, s.lyricsLeft, s.lyricsTop, s.lyricsRight, s.lyricsBottom);
  return repairs;
}

bool KeepDamagedSessionAside(const std::u16string& sessionPath) {
  return zfs::IsRegularFile(sessionPath) && DataFile::KeepAside(sessionPath, "session");
}

SessionFileRead ReadSessionFile(SessionStore& store) {
  SessionFileRead read;
  read.path = store.ResolvedPath();
  // The identity before the text: a file replaced meanwhile reads as changed afterwards.
  read.identified = zfs::GetFileIdentity(read.path, &read.identity);
  std::string text;
  read.loaded = store.Load(read.state, &text);
  // An empty text may be an empty file: only then is it read a second time.
  read.present = !text.empty() || zfs::ReadWholeFile(read.path, &text);
  // Independent of loaded: the store may salvage a record from text that is not well formed.
  read.wellFormed = read.present && JsonIsWellFormedObject(text);
  return read;
}

namespace {

// Whether an earlier read is of the store's file as it is now.
bool StillTheFileRead(SessionStore& store, const SessionFileRead& read) {
  const std::u16string& path = store.ResolvedPath();
  zfs::FileIdentity now;
  // A read whose identity could not be taken is never reused, as nothing shows that the file is
  // still the same.
  return read.identified && read.path == path && zfs::GetFileIdentity(path, &now) &&
         now == read.identity;
}

}  // namespace

bool LoadCheckedSession(SessionStore& store, SessionState* out, bool* keptAside,
                        SessionFileRead* earlier) {
  if (keptAside) *keptAside = false;
  SessionFileRead read =
      earlier && StillTheFileRead(store, *earlier) ? std::move(*earlier) : ReadSessionFile(store);
  *out = std::move(read.state);
  const bool loaded = read.loaded;
  const bool present = read.present;
  // Comes before the check of loaded, so a damaged file is kept aside even when nothing could be
  // salvaged from it.
  if (present && !read.wellFormed) {
    const bool kept = KeepDamagedSessionAside(store.Path());
    if (keptAside) *keptAside = kept;
    // Named in the start-up message with the other stores that could not be read.
    DataFile::NoteUnreadable(store.Path());
  }
  if (!loaded) {
    *out = SessionState{};
    return false;
  }
  // Repairs change the record in memory only; the file is not written here.
  const int32_t repairs = SanitizeRestoredSession(*out);
  if (repairs > 0) RuntimeLog::Instance().Printf("session: %d value(s) repaired on load", repairs);
  return true;
}
