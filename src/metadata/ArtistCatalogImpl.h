#pragma once
// The catalogue's indexes, shared by its loading, lookup and credit-analysis files.

#include <algorithm>
#include <array>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/ArtistCatalog.h"
#include "metadata/CatalogFile.h"
#include "metadata/CatalogJson.h"
#include "metadata/CatalogStore.h"
#include "metadata/CreditChars.h"

// Rules shared by the catalogue's files.
inline constexpr std::u16string_view kThe = u"the";
inline constexpr size_t kTheKeyMinLength = 7;
// A key of seven or more code units that starts with "the" is also indexed without it.
inline bool StartsWithThe(std::u16string_view key) {
  return key.size() >= kTheKeyMinLength && key.starts_with(kThe);
}
inline size_t CjkCount(std::u16string_view text) {
  size_t n = 0;
  for (const char16_t c : text) n += CreditChars::IsCjkChar(c) ? 1 : 0;
  return n;
}
// The name without surrounding whitespace (iswspace).
inline std::u16string_view TrimNameSpace(std::u16string_view name) {
  size_t b = 0, e = name.size();
  while (b < e && CreditChars::IsWideSpace(name[b])) ++b;
  while (e > b && CreditChars::IsWideSpace(name[e - 1])) --e;
  return name.substr(b, e - b);
}
template <typename List>
bool ListHoldsName(const List& list, std::u16string_view name) {
  for (const auto& existing : list)
    if (CreditChars::EqualsNoCase(existing, name)) return true;
  return false;
}

struct ArtistCatalog::Impl {
  struct NameEntry {
    std::u16string_view name;  // the display name, in the arena
    bool weak = false;
  };
  struct ArtistRecord {
    // Its names in `names`: the display name first, then its aliases.
    uint32_t firstName = 0;
    uint32_t nameCount = 0;
    const char* region = nullptr;  // static texts; nullptr when not given
    const char* gender = nullptr;
    const char* kind = nullptr;
  };
  struct AlbumKey {
    uint64_t prefix = 0;  // the first four key code units, for a quick order
    std::u16string_view key;
    std::u16string_view name;
  };

  // Set at construction; read by the one load.
  // Tells this catalogue's answers from another's in the per-thread credit memo (an address may
  // be reused by a later catalogue).
  uint64_t id = 0;
  std::u16string path;
  bool searchPath = true;
  std::once_flag once;

  // Written by the load only (under `once`), read-only afterwards.
  bool loaded = false;
  size_t maxKeyLength = 0;
  // The lengths of the name keys by their first code unit (its low bits): bit n - 1 for length n,
  // bit 63 for 64 or more. A match at a position probes only the lengths its first unit has.
  static constexpr size_t kLengthBuckets = 1024;
  std::array<uint64_t, kLengthBuckets> keyLengths{};
  static size_t LengthBit(size_t length) { return std::min<size_t>(length, 64) - 1; }
  TextArena arena;
  TextHashMap<NameEntry> nameKeys;
  TextHashMap<uint32_t> artists;  // display name -> index in records
  std::vector<ArtistRecord> records;
  std::vector<std::u16string_view> names;         // the names of each record, one run per record
  TextHashMap<std::u16string_view> albumArtists;  // album key -> display name, empty: claimed twice
  // Built on first use (only the expansion of weak names walks it).
  std::once_flag albumKeysOnce;
  std::vector<AlbumKey> albumKeys;

  void Load();
  // Scans the text behind its inflate.
  void LoadJson(CatalogInflater& source, size_t length);
  // Back to the empty catalogue.
  void Clear();
  // One artist object; at holds the value positions of its fields in it.
  void AddArtist(std::string_view object, const size_t* at, std::u16string_view displayName,
                 uint64_t nameHash);
  // The objects gathered in objectBatch.
  void AddArtists();
  // The keys of one object are queued (with their hashes), then entered together.
  void QueueNameKeys(std::u16string_view text);
  void QueueAlbum(std::u16string_view album);
  // Queues a key stored in the arena.
  void QueueKey(std::u16string_view storedKey, bool weak, bool album);
  void FlushPending();
  void AddKey(std::u16string_view name, std::u16string_view key, bool weak, uint64_t hash);
  void AddAlbumKey(std::u16string_view name, std::u16string_view key, uint64_t hash);
  void BuildAlbumKeyList();
  // Adds a name (trimmed) to the record unless it holds it already, ignoring case. The record's
  // run of names must end `names`.
  void AppendUniqueName(ArtistRecord& record, std::u16string_view name);
  std::span<const std::u16string_view> NamesOf(const ArtistRecord& record) const {
    return {names.data() + record.firstName, record.nameCount};
  }

  const NameEntry* FindEntry(std::u16string_view key) const;
  const ArtistRecord* Record(std::u16string_view name) const;
  // A field of the name as passed, of its canonical name, or of the first artist its credit names.
  std::string Attribute(const ArtistCatalog& self, std::u16string_view name,
                        const char* ArtistRecord::*field, bool soloFromGender) const;

  // Buffers reused while loading.
  enum Field { kName, kRegion, kGender, kKind, kAliases, kAlbums, kFieldCount };
  struct PendingObject {
    std::string_view object;
    size_t at[kFieldCount] = {};
    size_t nameOffset = 0;  // in batchNames
    size_t nameLength = 0;
    uint64_t nameHash = 0;
  };
  std::vector<PendingObject> objectBatch;
  std::u16string batchNames;
  struct PendingKey {
    std::u16string_view name;  // the artist's display name, in the arena
    std::u16string_view key;   // in the arena: the tables keep it as it is
    uint64_t hash = 0;
    bool weak = false;
    bool album = false;
  };
  std::vector<PendingKey> pending;
  std::u16string_view queuedName;
  std::u16string aliasText;
  std::vector<std::pair<size_t, size_t>> aliasSpans;
  std::string value;
  std::vector<JsonRawString> list;
  std::u16string wide;
  std::u16string key;
};
