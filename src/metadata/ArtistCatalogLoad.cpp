// Loading of the artist catalogue: the JSON text of catalog.dat scanned in place, its artists
// indexed by name key and album key.
#include <algorithm>
#include <array>

#include "lib/text/Utf.h"
#include "metadata/ArtistCatalogImpl.h"
#include "metadata/CatalogFile.h"
#include "metadata/CatalogJson.h"
#include "metadata/CatalogKey.h"
#include "metadata/CreditChars.h"

using namespace CreditChars;

namespace {

constexpr size_t kMinCatalogText = 8;
constexpr size_t kStrongAlbumCjk = 2;
constexpr size_t kStrongAlbumLatin = 6;
// Objects whose display names are looked up together.
constexpr size_t kObjectBatch = 64;
// Keys entered into the tables together (a few dozen objects).
constexpr size_t kPendingBatch = 256;
// Typical counts per artist object, for sizing the tables before loading.
constexpr size_t kNameKeysPerArtist = 3;
constexpr size_t kAlbumsPerArtist = 3;
// Most artist objects the tables are sized for before loading (beyond it they grow as needed):
// a text of tiny objects cannot make the sizing claim more than this.
constexpr size_t kMaxReservedObjects = size_t{1} << 17;

std::string_view AsciiLower(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

const char* MapGender(std::string_view value) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 12> kGenders = {{
      {"male", "m"},
      {"m", "m"},
      {"man", "m"},
      {"female", "f"},
      {"f", "f"},
      {"woman", "f"},
      {"mf", "mf"},
      {"mixed", "mf"},
      {"coed", "mf"},
      {"mixed-group", "mf"},
      {"mixed_group", "mf"},
      {"duet", "mf"},
  }};
  for (const auto& [from, to] : kGenders)
    if (from == value) return to;
  return nullptr;
}

const char* MapKind(std::string_view value) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 7> kKinds = {{
      {"solo", "solo"},
      {"person", "solo"},
      {"individual", "solo"},
      {"group", "group"},
      {"band", "group"},
      {"duo", "group"},
      {"unit", "group"},
  }};
  for (const auto& [from, to] : kKinds)
    if (from == value) return to;
  return nullptr;
}

const char* MapRegion(std::string_view value) {
  static constexpr std::array<const char*, 4> kRegions = {"zh", "ja", "ko", "en"};
  for (const char* r : kRegions)
    if (value == r) return r;
  return "other";
}

uint64_t KeyPrefix(std::u16string_view key) {
  uint64_t p = 0;
  for (size_t i = 0; i < 4; ++i) p = (p << 16) | (i < key.size() ? key[i] : 0);
  return p;
}

}  // namespace

void ArtistCatalog::Impl::AppendUniqueName(ArtistRecord& record, std::u16string_view name) {
  const std::u16string_view t = TrimNameSpace(name);
  if (t.empty() || ListHoldsName(NamesOf(record), t)) return;
  names.push_back(arena.Store(t));
  ++record.nameCount;
}
void ArtistCatalog::Impl::Load() {
  const std::u16string file = searchPath ? FindCatalogFile() : path;
  if (file.empty()) return;
  const std::string bytes = ReadCatalogFile(file);
  CatalogStream stream;
  if (!ParseCatalogHeader(bytes, stream) || stream.length <= kMinCatalogText) return;
  // The text is scanned while it is being inflated; a stream that turns out damaged takes back
  // everything read from it.
  CatalogInflater inflater(stream);
  LoadJson(inflater, stream.length);
  if (!inflater.Succeeded()) {
    Clear();
    return;
  }
  loaded = nameKeys.Size() > 0;
}

void ArtistCatalog::Impl::Clear() {
  maxKeyLength = 0;
  keyLengths.fill(0);
  nameKeys = {};
  artists = {};
  records = {};
  names = {};
  albumArtists = {};
  arena = {};
}

void ArtistCatalog::Impl::LoadJson(CatalogInflater& source, size_t length) {
  std::string_view text = source.WaitBeyond(0);
  // More text, once the inflate has gone beyond `size` bytes; false when it has stopped short.
  const auto more = [&](size_t size) {
    const size_t had = text.size();
    text = source.WaitBeyond(std::max(size, had));
    return text.size() > had;
  };
  constexpr std::string_view kArtistsKey = "\"artists\"";
  size_t from = 0;
  size_t key = 0;
  while ((key = text.find(kArtistsKey, from)) == std::string_view::npos) {
    from = text.size() < kArtistsKey.size() ? 0 : text.size() - kArtistsKey.size() + 1;
    if (!more(text.size())) return;
  }
  size_t p = 0;
  for (from = key; (p = text.find('[', from)) == std::string_view::npos; from = text.size()) {
    if (!more(text.size())) return;
  }
  // Size the tables from the objects in the text inflated so far, extrapolated to the whole
  // length, so that they seldom grow while loading; capped, since the extrapolation trusts the
  // declared length and the first chunk's density.
  const std::string_view seen = text.substr(p);
  const auto seenObjects = static_cast<size_t>(std::count(seen.begin(), seen.end(), '{'));
  const size_t objects =
      std::min(kMaxReservedObjects, seenObjects * ((length - p) / seen.size()) +
                                        seenObjects * ((length - p) % seen.size()) / seen.size());
  records.reserve(objects);
  names.reserve(objects * kNameKeysPerArtist);
  artists.Reserve(objects);
  nameKeys.Reserve(objects * kNameKeysPerArtist);
  albumArtists.Reserve(objects * kAlbumsPerArtist);

  static constexpr std::string_view kFieldKeys[kFieldCount] = {"name", "region",  "gender",
                                                               "kind", "aliases", "albums"};
  const JsonKeySet keys(kFieldKeys, kFieldCount);
  size_t values[kFieldCount];
  objectBatch.reserve(kObjectBatch);
  // Blanks, commas and any other stray byte between the objects are passed over.
  for (++p;; ++p) {
    if (p >= text.size() && !more(text.size())) break;
    const char c = text[p];
    if (c == ']') break;
    if (c != '{') continue;
    const size_t end = JsonScanObject(text, p, keys, values);
    if (end == std::string_view::npos) {
      // The text so far ends inside the object: scan it again once twice as much of it is there
      // (an object that never closes is not rescanned once per chunk).
      if (!more(text.size() + (text.size() - p))) break;
      --p;
      continue;
    }
    PendingObject& o = objectBatch.emplace_back();
    o.object = text.substr(p, end - p + 1);
    for (size_t f = 0; f < kFieldCount; ++f)
      o.at[f] = values[f] == std::string_view::npos ? values[f] : values[f] - p;
    if (objectBatch.size() == kObjectBatch) AddArtists();
    p = end;
  }
  AddArtists();
  FlushPending();
}

void ArtistCatalog::Impl::AddArtists() {
  // Display names first, with the record slots they probe fetched together.
  JsonRawString raw;
  batchNames.clear();
  for (PendingObject& o : objectBatch) {
    o.nameLength = 0;
    if (!JsonRawStringAt(o.object, o.at[kName], raw)) continue;
    const std::string_view nameText = JsonStringText(o.object, raw, value);
    if (nameText.empty()) continue;
    Utf8ToWideInto(nameText, wide);
    o.nameOffset = batchNames.size();
    o.nameLength = wide.size();
    batchNames += wide;
    o.nameHash = Fnv1a64(std::u16string_view(wide));
    artists.Prefetch(o.nameHash);
  }
  for (const PendingObject& o : objectBatch) {
    if (o.nameLength > 0)
      AddArtist(o.object, o.at, std::u16string_view(batchNames).substr(o.nameOffset, o.nameLength),
                o.nameHash);
  }
  objectBatch.clear();
}

void ArtistCatalog::Impl::AddArtist(std::string_view object, const size_t* at,
                                    std::u16string_view displayName, uint64_t nameHash) {
  JsonRawString raw;
  const auto [index, inserted] =
      artists.TryEmplace(displayName, nameHash, arena, static_cast<uint32_t>(records.size()));
  if (inserted) records.emplace_back();
  ArtistRecord& record = records[*index];
  const bool fresh = record.nameCount == 0;
  const std::u16string_view name = fresh ? arena.Store(displayName) : names[record.firstName];

  queuedName = name;
  QueueNameKeys(name);
  const auto scalar = [&](Field field) -> std::string_view {
    if (!JsonRawStringAt(object, at[field], raw)) return {};
    std::string_view v = JsonStringText(object, raw, value);
    if (v.data() != value.data()) v = value.assign(v);
    return AsciiLower(value);
  };
  if (const std::string_view v = scalar(kRegion); !v.empty()) record.region = MapRegion(v);
  if (const std::string_view v = scalar(kGender); !v.empty()) {
    if (const char* g = MapGender(v)) record.gender = g;
  }
  if (const std::string_view v = scalar(kKind); !v.empty()) {
    if (const char* k = MapKind(v)) record.kind = k;
  }
  if (JsonRawStringArrayAt(object, at[kAliases], list)) {
    for (const JsonRawString& item : list) {
      const std::string_view text = JsonStringText(object, item, value);
      if (text.empty()) continue;
      Utf8ToWideInto(text, wide);
      QueueNameKeys(wide);
      aliasSpans.emplace_back(aliasText.size(), wide.size());
      aliasText += wide;
    }
  }
  if (JsonRawStringArrayAt(object, at[kAlbums], list)) {
    for (const JsonRawString& item : list) {
      const std::string_view text = JsonStringText(object, item, value);
      if (text.empty()) continue;
      Utf8ToWideInto(text, wide);
      QueueAlbum(wide);
    }
  }

  // The record's run of names ends `names` while its aliases are added: a new record starts
  // one, a record named again (seldom) has its run copied to the end.
  if (fresh) {
    record.firstName = static_cast<uint32_t>(names.size());
    record.nameCount = 1;
    names.push_back(name);
  } else if (!aliasSpans.empty() && record.firstName + record.nameCount != names.size()) {
    const size_t first = names.size();
    for (uint32_t i = 0; i < record.nameCount; ++i) names.push_back(names[record.firstName + i]);
    record.firstName = static_cast<uint32_t>(first);
  }
  for (const auto& [offset, length] : aliasSpans)
    AppendUniqueName(record, std::u16string_view(aliasText).substr(offset, length));
  aliasText.clear();
  aliasSpans.clear();
  if (pending.size() >= kPendingBatch) FlushPending();
}

void ArtistCatalog::Impl::FlushPending() {
  // The keys enter the tables in the order of the objects; their slots are fetched together first
  // so that the memory waits of a batch overlap.
  for (const PendingKey& k : pending)
    (k.album ? albumArtists.Prefetch(k.hash) : nameKeys.Prefetch(k.hash));
  for (const PendingKey& k : pending) {
    if (k.album) {
      AddAlbumKey(k.name, k.key, k.hash);
    } else {
      AddKey(k.name, k.key, k.weak, k.hash);
    }
  }
  pending.clear();
}

void ArtistCatalog::Impl::QueueKey(std::u16string_view storedKey, bool weak, bool album) {
  pending.push_back({queuedName, storedKey, Fnv1a64(storedKey), weak, album});
}

void ArtistCatalog::Impl::QueueNameKeys(std::u16string_view text) {
  CatalogKeyInto(text, key);
  if (key.empty()) return;
  const bool weak = IsWeakCatalogKey(key);
  // Stored once, straight away: the key without "the" is a part of it. A key that turns out to be
  // known already leaves its copy unused, which costs less than copying every key twice.
  const std::u16string_view stored = arena.Store(key);
  QueueKey(stored, weak, false);
  if (StartsWithThe(stored)) QueueKey(stored.substr(kThe.size()), weak, false);
}

void ArtistCatalog::Impl::QueueAlbum(std::u16string_view album) {
  CatalogKeyInto(album, key);
  if (!key.empty() && !IsGenericAlbumKey(key)) QueueKey(arena.Store(key), false, true);
}

void ArtistCatalog::Impl::AddKey(std::u16string_view name, std::u16string_view key, bool weak,
                                 uint64_t hash) {
  maxKeyLength = std::max(maxKeyLength, key.size());
  if (!key.empty()) keyLengths[key[0] % kLengthBuckets] |= uint64_t{1} << LengthBit(key.size());
  const auto [entry, inserted] = nameKeys.TryEmplaceStored(key, hash, NameEntry{name, weak});
  if (inserted || !entry->weak || weak) return;
  // A strong key takes over a weak entry, whoever claimed it first.
  entry->name = name;
  entry->weak = false;
}

void ArtistCatalog::Impl::AddAlbumKey(std::u16string_view name, std::u16string_view key,
                                      uint64_t hash) {
  const auto [artist, inserted] = albumArtists.TryEmplaceStored(key, hash, name);
  if (!inserted && !artist->empty() && *artist != name) *artist = {};
}

void ArtistCatalog::Impl::BuildAlbumKeyList() {
  albumKeys.clear();
  albumKeys.reserve(albumArtists.Size());
  albumArtists.ForEach([this](std::u16string_view key, std::u16string_view name) {
    if (key.empty() || name.empty() || IsGenericAlbumKey(key)) return;
    if (std::all_of(key.begin(), key.end(), IsAsciiDigit)) return;
    const size_t cjk = CjkCount(key);
    if (cjk < kStrongAlbumCjk && !(cjk == 0 && key.size() >= kStrongAlbumLatin)) return;
    albumKeys.push_back({KeyPrefix(key), key, name});
  });
  std::sort(albumKeys.begin(), albumKeys.end(), [](const AlbumKey& a, const AlbumKey& b) {
    if (a.key.size() != b.key.size()) return a.key.size() > b.key.size();
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return a.key < b.key;
  });
}
