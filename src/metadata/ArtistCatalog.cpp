/*
 * Answers whom a text names, whose album a title is and what is known of an artist, from indexes
 * filled by the first query. Text is trimmed and turned into a key, which is looked up whole, with
 * or without a leading "the", or scanned position by position for the longest name in it. Either
 * way the result is a display name, and that leads to the record with the aliases, region, gender
 * and kind. The lookup helpers on Impl load nothing themselves, so a public query must have run
 * EnsureLoaded before it reaches them.
 */
#include "metadata/ArtistCatalog.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>

#include "metadata/ArtistCatalogImpl.h"
#include "metadata/CatalogKey.h"
#include "metadata/CreditChars.h"
#include "metadata/CreditText.h"

using namespace CreditChars;

namespace {

// Not owned: whoever sets an override keeps that catalogue alive until it is replaced here and no
// thread still uses a reference from Instance().
std::atomic<ArtistCatalog*> g_override{nullptr};

}  // namespace

void AppendUniqueName(std::vector<std::u16string>& list, std::u16string_view name) {
  const std::u16string_view t = TrimNameSpace(name);
  if (!t.empty() && !ListHoldsName(list, t)) list.emplace_back(t);
}

// ---- instance ----

ArtistCatalog& ArtistCatalog::Instance() {
  // The acquire load pairs with the exchange in OverrideInstance, so a thread that sees the new
  // pointer also sees the fully constructed object behind it.
  if (ArtistCatalog* o = g_override.load(std::memory_order_acquire)) return *o;
  static ArtistCatalog instance;
  return instance;
}

ArtistCatalog* ArtistCatalog::OverrideInstance(ArtistCatalog* catalog) {
  return g_override.exchange(catalog, std::memory_order_acq_rel);
}

namespace {
// The first id is 1. Zero stays reserved for the unused slots of the credit memo in AnalyzeCredit,
// which therefore match no catalogue, not even for an empty text.
uint64_t NextCatalogId() {
  static std::atomic<uint64_t> next{0};
  return ++next;
}
}  // namespace

ArtistCatalog::ArtistCatalog() : impl_(std::make_unique<Impl>()) { impl_->id = NextCatalogId(); }

ArtistCatalog::ArtistCatalog(std::u16string path) : impl_(std::make_unique<Impl>()) {
  impl_->id = NextCatalogId();
  impl_->path = std::move(path);
  impl_->searchPath = false;
}

// Defined here because unique_ptr can only delete Impl where its full definition is visible; the
// header merely declares it.
ArtistCatalog::~ArtistCatalog() = default;

// If Load throws, call_once leaves the flag unset and the next caller tries again. Load must not
// call a public query of the same catalogue, as that would re-enter the same once_flag.
void ArtistCatalog::EnsureLoaded() const {
  std::call_once(impl_->once, [this] { impl_->Load(); });
}

bool ArtistCatalog::IsLoaded() const {
  EnsureLoaded();
  return impl_->loaded;
}

size_t ArtistCatalog::ArtistCount() const {
  EnsureLoaded();
  return impl_->records.size();
}

// ---- lookups ----

const ArtistCatalog::Impl::NameEntry* ArtistCatalog::Impl::FindEntry(
    std::u16string_view key) const {
  // The key as given wins over the one without "the": "theband" (7 units) is tried whole and then
  // as "band", while "thewho" (6 units) is tried only whole.
  if (const NameEntry* e = nameKeys.Find(key)) return e;
  return StartsWithThe(key) ? nameKeys.Find(key.substr(kThe.size())) : nullptr;
}

const ArtistCatalog::Impl::ArtistRecord* ArtistCatalog::Impl::Record(
    std::u16string_view name) const {
  const uint32_t* index = artists.Find(name);
  return index ? &records[*index] : nullptr;
}

// Expects text already in CatalogKey form; raw text belongs in FindCanonical.
std::u16string_view ArtistCatalog::FindByKey(std::u16string_view key) const {
  EnsureLoaded();
  const Impl::NameEntry* e = impl_->FindEntry(key);
  return e ? e->name : std::u16string_view();
}

std::u16string_view ArtistCatalog::FindCanonical(std::u16string_view text) const {
  EnsureLoaded();
  const std::u16string_view t = TrimView(text);
  if (t.empty() || impl_->nameKeys.Size() == 0) return {};
  if (const Impl::NameEntry* e = impl_->FindEntry(CatalogKey(t))) return e->name;
  // The track number comes off only after the full text has failed, so a name that itself begins
  // with digits is still found as written.
  const std::u16string stripped = StripCreditTrackNumber(t);
  if (stripped != t) {
    if (const Impl::NameEntry* e = impl_->FindEntry(CatalogKey(stripped))) return e->name;
  }
  return {};
}

std::vector<std::u16string> ArtistCatalog::AliasesOf(std::u16string_view name) const {
  EnsureLoaded();
  const std::u16string_view t = TrimView(name);
  if (t.empty()) return {};
  // Records are indexed by display name, so an alias has to be resolved to it first.
  std::u16string_view canonical = FindCanonical(t);
  if (canonical.empty()) canonical = t;
  if (const Impl::ArtistRecord* r = impl_->Record(canonical)) {
    const auto names = impl_->NamesOf(*r);
    return std::vector<std::u16string>(names.begin(), names.end());
  }
  return {std::u16string(canonical)};
}

// A name the catalogue finds is not weak, however short. Otherwise the key decides: one CJK
// character is weak and two are not; without CJK, fewer than two units are weak, three or more are
// not, and exactly two are weak unless they pair a digit with a letter, so "ab" is weak and "u2"
// is not.
bool ArtistCatalog::IsWeakName(std::u16string_view name) const {
  const std::u16string_view t = TrimView(name);
  if (t.empty()) return true;
  if (!FindCanonical(t).empty()) return false;
  const std::u16string key = CatalogKey(t);
  if (key.empty()) return true;
  const size_t cjk = CjkCount(key);
  if (cjk > 0) return cjk == 1;
  if (key.size() != 2) return key.size() < 2;
  const bool digitLetter = IsAsciiDigit(key[0]) && IsAsciiLower(key[1]);
  const bool letterDigit = IsAsciiLower(key[0]) && IsAsciiDigit(key[1]);
  return !(digitLetter || letterDigit);
}

std::u16string_view ArtistCatalog::MatchNameAt(std::u16string_view key, size_t start,
                                               size_t minLength, bool cjkOnlyPartial,
                                               size_t* matchLength) const {
  EnsureLoaded();
  const Impl& d = *impl_;
  if (!d.loaded || start >= key.size()) return {};
  // First units that are equal modulo 1024 share a mask, so it may show lengths that belong to
  // another unit. That costs a failed probe but hides no key.
  const uint64_t lengths = d.keyLengths[key[start] % Impl::kLengthBuckets];
  if (lengths == 0) return {};
  size_t longest = std::min(d.maxKeyLength, key.size() - start);
  // Without keys of 64 or more, none is longer than the highest length present.
  if (!(lengths >> 63)) longest = std::min<size_t>(longest, 64 - std::countl_zero(lengths));
  if (longest <= minLength) return {};
  // The hashes of the key's prefixes at start, in one pass; longer ones are hashed when probed.
  constexpr size_t kHashed = 64;
  // Left uninitialised on purpose: entries 1 to hashed are filled below, and a probe reads only
  // lengths within that range.
  std::array<uint64_t, kHashed + 1> hashes;
  const size_t hashed = std::min(longest, kHashed);
  uint64_t h = kFnv1a64OffsetBasis;
  for (size_t n = 1; n <= hashed; ++n) hashes[n] = h = Fnv1a64Unit(h, key[start + n - 1]);
  for (size_t len = longest; len > minLength; --len) {
    // Lengths from 64 up share bit 63, so once one such key exists each of those lengths is
    // probed.
    if (!((lengths >> Impl::LengthBit(len)) & 1)) continue;
    const std::u16string_view probe = key.substr(start, len);
    const Impl::NameEntry* e =
        d.nameKeys.Find(probe, len <= kHashed ? hashes[len] : Fnv1a64(probe));
    // A weak or rejected entry does not end the search; a shorter key at the same start may still
    // qualify.
    if (!e || e->weak) continue;
    const std::u16string_view name = e->name;
    const bool toEnd = start + len == key.size();
    if (cjkOnlyPartial && !toEnd && CjkCount(name) == 0) continue;
    if (matchLength) *matchLength = len;
    return name;
  }
  return {};
}

bool ArtistCatalog::AddNamesInText(std::u16string_view text,
                                   std::vector<std::u16string>& artists) const {
  EnsureLoaded();
  if (!impl_->loaded) return false;
  const std::u16string key = CatalogKey(text);
  // The result compares list sizes, so it is also false when the names found were already in the
  // list.
  const size_t before = artists.size();
  for (size_t pos = 0; pos < key.size();) {
    size_t len = 0;
    const std::u16string_view name = MatchNameAt(key, pos, 0, false, &len);
    if (name.empty()) {
      ++pos;
      continue;
    }
    AppendUniqueName(artists, name);
    // Continuing behind the match keeps a shorter name inside it from being added as well.
    pos += len;
  }
  return artists.size() > before;
}

std::u16string ArtistCatalog::AlbumArtist(std::u16string_view album) const {
  EnsureLoaded();
  const std::u16string_view t = TrimView(album);
  if (!impl_->loaded || t.empty()) return {};
  const std::u16string key = CatalogKey(t);
  if (key.empty() || IsGenericAlbumKey(key)) return {};
  const std::u16string_view* artist = impl_->albumArtists.Find(key);
  // An album claimed by two artists is stored with an empty name, so it gives the same empty
  // answer as an unknown album.
  return artist ? std::u16string(*artist) : std::u16string();
}

std::u16string ArtistCatalog::ArtistFromAlbumText(std::u16string_view text) const {
  EnsureLoaded();
  if (!impl_->loaded) return {};
  std::call_once(impl_->albumKeysOnce, [this] { impl_->BuildAlbumKeyList(); });
  const Impl& d = *impl_;
  if (d.albumKeys.empty()) return {};
  // A text that is itself the title of an album with a known artist gives nothing here; only a
  // title inside a longer text counts.
  if (!AlbumArtist(StripCreditTrackNumber(TrimView(text))).empty()) return {};
  const std::u16string key = CatalogKey(text);
  std::u16string_view candidate;
  size_t matchLength = 0;
  for (const Impl::AlbumKey& album : d.albumKeys) {
    // Needs albumKeys ordered longest first. After a match of 9 units, other keys of 9 are still
    // compared and the first of 8 ends the walk. Two artists tied at the longest length make the
    // answer ambiguous, hence empty.
    if (album.key.size() < matchLength) break;
    if (album.key.size() > key.size() || key.find(album.key) == std::u16string::npos) continue;
    if (candidate.empty()) {
      candidate = album.name;
      matchLength = album.key.size();
    } else if (album.name != candidate) {
      return {};
    }
  }
  return std::u16string(candidate);
}

// Tries the sources in order of strength: a catalogued name in the credit that begins with the
// weak name, then an album title within the credit, then the given album. The last two require the
// credit or album key to begin with the weak key and be longer than it.
std::u16string ArtistCatalog::ExpandWeakName(std::u16string_view name,
                                             std::u16string_view creditText,
                                             std::u16string_view album) const {
  EnsureLoaded();
  const std::u16string_view t = TrimView(name);
  if (t.empty() || !IsWeakName(t) || !impl_->loaded) return {};
  const std::u16string weakKey = CatalogKey(t);
  if (weakKey.empty()) return {};

  const std::u16string_view credit = TrimView(creditText);
  const std::u16string creditKey = CatalogKey(credit);
  if (!credit.empty() && creditKey.size() > weakKey.size()) {
    std::u16string_view best;
    size_t bestLength = 0;
    for (size_t at = creditKey.find(weakKey); at != std::u16string::npos;
         at = creditKey.find(weakKey, at + 1)) {
      size_t len = 0;
      const std::u16string_view found =
          MatchNameAt(creditKey, at, std::max(weakKey.size(), bestLength), false, &len);
      if (!found.empty()) {
        best = found;
        bestLength = len;
      }
    }
    if (!best.empty()) return std::u16string(best);
  }
  if (creditKey.size() > weakKey.size() && creditKey.starts_with(weakKey)) {
    std::u16string found = ArtistFromAlbumText(creditText);
    if (!found.empty()) return found;
  }
  const std::u16string albumKey = CatalogKey(album);
  if (albumKey.size() > weakKey.size() && albumKey.starts_with(weakKey)) return AlbumArtist(album);
  return {};
}

// Tries the name as passed, then its canonical name, then the first artist of its credit. A record
// that lacks the field counts as a miss, so the next step still runs.
std::string ArtistCatalog::Impl::Attribute(const ArtistCatalog& self, std::u16string_view name,
                                           const char* ArtistRecord::*field,
                                           bool soloFromGender) const {
  const auto valueOf = [&](std::u16string_view n) -> std::string {
    const ArtistRecord* r = n.empty() ? nullptr : Record(n);
    if (!r) return {};
    if (r->*field) return r->*field;
    // Only a single gender implies one person; "mf" leaves the kind open.
    if (soloFromGender && r->gender &&
        (r->gender == std::string_view("m") || r->gender == std::string_view("f")))
      return "solo";
    return {};
  };
  if (std::string v = valueOf(name); !v.empty()) return v;
  if (std::string v = valueOf(self.FindCanonical(name)); !v.empty()) return v;
  const CreditAnalysis credit = self.ResolveCredit(name);
  if (!credit.artists.empty()) return valueOf(credit.artists.front());
  return {};
}

std::string ArtistCatalog::Region(std::u16string_view name) const {
  EnsureLoaded();
  if (!impl_->loaded || name.empty()) return "other";
  std::string v = impl_->Attribute(*this, name, &Impl::ArtistRecord::region, false);
  return v.empty() ? "other" : v;
}

std::string ArtistCatalog::Gender(std::u16string_view name) const {
  EnsureLoaded();
  if (!impl_->loaded || name.empty()) return "unknown";
  std::string v = impl_->Attribute(*this, name, &Impl::ArtistRecord::gender, false);
  return v.empty() ? "unknown" : v;
}

std::string ArtistCatalog::Kind(std::u16string_view name) const {
  EnsureLoaded();
  if (!impl_->loaded || name.empty()) return "unknown";
  std::string v = impl_->Attribute(*this, name, &Impl::ArtistRecord::kind, true);
  return v.empty() ? "unknown" : v;
}
