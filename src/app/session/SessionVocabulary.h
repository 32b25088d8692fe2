#pragma once
// What session capture and restore share: the empty-category marker, view-mode normalisation,
// the path hash and list fingerprint, the library queue order encoded against its category list
// (and replayed at the next start), and the checks a restored record gets against live state
// beyond the store's own range repair.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browser/ListSnapshots.h"  // HashPathKey, HashPathKeys
#include "foundation/SessionState.h"
#include "platform/fs/FileIdentity.h"

class SessionStore;

inline constexpr char kEmptyCategoryMarker[] = "__empty__";
// Library queues longer than this are stored as category plus order, not as paths.
inline constexpr size_t kMaxStoredLibraryQueue = 2048;

bool IsEmptyCategoryMarker(std::string_view key);
std::u16string CategoryKeyToWide(std::string_view key);
int32_t NormalizeLibraryViewMode(int32_t mode);
int32_t LibraryDimensionOfViewMode(int32_t mode);

// 16 lower-case hex digits.
std::string FingerprintPathHashes(const std::vector<uint64_t>& hashes);

struct QueueOrderEncoding {
  std::vector<int32_t> order;  // base position, or -(extra index) - 1
  std::vector<std::u16string> extras;
  int32_t baseSize = 0;
  std::string baseSignature;
};
// The queue against its base (the category list's hashes); empty when the queue is the base
// unchanged or there is no base.
QueueOrderEncoding EncodeQueueOrder(PathsView queue,
                                    const std::vector<uint64_t>& baseHashes);
// Replays an order against the category paths of this start; false (paths untouched) when the
// base differs or an entry is out of range. A base signature made by the path hash sessions kept
// before (letter case folded, '/' as '\') is taken too.
bool ReplayQueueOrder(const std::vector<std::u16string>& categoryPaths,
                      const QueueOrderEncoding& encoding, std::vector<std::u16string>* out);

// Locations a session may bring back: local paths, "zip-audio://", "cd-audio://" and network
// streams.
bool IsRestorableLocation(std::u16string_view location);
// A restored rectangle usable as a window place: every side above 0 and at most 32767.
bool IsUsableRestoredRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Checks a loaded record against what the store cannot know: locations of other kinds are
// dropped from every list (one log line each), indexes outside the restored lists become 0 (or
// -1 for an empty list), a position that is not a number or negative becomes 0, unusable window
// rectangles are marked absent, and a queue order with entries outside its base or extras is
// dropped. Returns the number of repairs.
int32_t SanitizeRestoredSession(SessionState& state);
// A start position checked against the track's duration (0 when unknown): NaN, negative or past
// the end give 0.
double CheckedStartPosition(double position, double duration);

// Keeps a damaged session file aside as "<file>.bad" (numbered after earlier copies), so the next
// save cannot overwrite what the user might still recover. False when nothing was kept.
bool KeepDamagedSessionAside(const std::u16string& sessionPath);
// One read of the session file: the record the store salvaged (before any repair), whether the
// file itself was there and is one well-formed JSON object, and which file it was when read.
struct SessionFileRead {
  std::u16string path;
  zfs::FileIdentity identity;
  bool identified = false;
  SessionState state;
  bool loaded = false;
  bool present = false;
  bool wellFormed = false;
};
// Reads the store's file once for all of the above.
SessionFileRead ReadSessionFile(SessionStore& store);
// Loads the session: what the store salvages, checked by SanitizeRestoredSession; a file that is
// not one well-formed JSON object is kept aside first. False (defaults in out) when nothing loaded.
// An earlier read of the same file, still unchanged on disk, is taken instead of reading it again.
bool LoadCheckedSession(SessionStore& store, SessionState* out, bool* keptAside = nullptr,
                        SessionFileRead* earlier = nullptr);
