#include "metadata/ArtistCatalog.h"

#include <algorithm>
#include <array>

#include "lib/text/Utf.h"
#include "metadata/ArtistCatalogImpl.h"
#include "metadata/CatalogFile.h"
#include "metadata/CatalogJson.h"
#include "metadata/CatalogKey.h"
#include "metadata/CreditChars.h"
#include "metadata/CreditText.h"

using namespace CreditChars;

namespace {

constexpr size_t kMinCatalogText = 8;
constexpr size_t kTheKeyMinLength = 7;
constexpr std::u16string_view kThe = u"the";
constexpr size_t kStrongAlbumCjk = 2;
constexpr size_t kStrongAlbumLatin = 6;

std::atomic<ArtistCatalog*> g_override{nullptr};

bool StartsWithThe(std::u16string_view key) {
  return key.size() >= kTheKeyMinLength && key.starts_with(kThe);
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index of the '}' closing the object that opens at text[open]; npos when the text ends first.
size_t ObjectEnd(std::string_view text, size_t open) {
  int depth = 0;
  bool inString = false;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

std::string MapGender(const std::string& value) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kGenders = {{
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
    if (from == value) return std::string(to);
  return {};
}

std::string MapKind(const std::string& value) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kKinds = {{
      {"solo", "solo"},
      {"person", "solo"},
      {"individual", "solo"},
      {"group", "group"},
      {"band", "group"},
      {"duo", "group"},
      {"unit", "group"},
  }};
  for (const auto& [from, to] : kKinds)
    if (from == value) return std::string(to);
  return {};
}

std::string MapRegion(const std::string& value) {
  if (value == "zh" || value == "ja" || value == "ko" || value == "en") return value;
  return "other";
}

size_t CjkCount(std::u16string_view text) {
  size_t n = 0;
  for (const char16_t c : text) n += IsCjkChar(c) ? 1 : 0;
  return n;
}

}  // namespace

void AppendUniqueName(std::vector<std::u16string>& list, std::u16string_view name) {
  size_t b = 0, e = name.size();
  while (b < e && IsWideSpace(name[b])) ++b;
  while (e > b && IsWideSpace(name[e - 1])) --e;
  const std::u16string_view t = name.substr(b, e - b);
  if (t.empty()) return;
  for (const auto& existing : list)
    if (EqualsNoCase(existing, t)) return;
  list.emplace_back(t);
}

// ---- loading ----

void ArtistCatalog::Impl::Load() {
  const std::u16string file = searchPath ? FindCatalogFile() : path;
  if (file.empty()) return;
  const std::string text = ReadCatalogBlob(file);
  if (text.size() <= kMinCatalogText) return;
  LoadJson(text);
}

void ArtistCatalog::Impl::LoadJson(std::string_view text) {
  const size_t key = text.find("\"artists\"");
  if (key == std::string_view::npos) return;
  size_t p = text.find('[', key);
  if (p == std::string_view::npos) return;
  for (++p; p < text.size();) {
    const char c = text[p];
    if (IsJsonSpace(c)) {
      ++p;
      continue;
    }
    if (c == ']') break;
    if (c != '{') {
      ++p;
      continue;
    }
    const size_t end = ObjectEnd(text, p);
    if (end == std::string_view::npos) break;
    AddArtist(text.substr(p, end - p + 1));
    p = end + 1;
    while (p < text.size() && IsJsonSpace(text[p])) ++p;
    if (p < text.size() && text[p] == ',') ++p;
  }
  BuildAlbumKeyList();
  loaded = !nameKeys.empty();
}

void ArtistCatalog::Impl::AddArtist(std::string_view object) {
  std::string value;
  if (!JsonStringField(object, "name", value) || value.empty()) return;
  const std::u16string displayName = Utf8ToWide(value);
  if (displayName.empty()) return;
  auto& [storedName, record] = *artists.try_emplace(displayName).first;
  const std::u16string_view name(storedName);

  AddNameKeys(name, name);
  AppendUniqueName(record.names, name);
  if (JsonStringField(object, "region", value) && !value.empty())
    record.region = MapRegion(AsciiLower(value));
  if (JsonStringField(object, "gender", value) && !value.empty()) {
    if (std::string g = MapGender(AsciiLower(value)); !g.empty()) record.gender = std::move(g);
  }
  if (JsonStringField(object, "kind", value) && !value.empty()) {
    if (std::string k = MapKind(AsciiLower(value)); !k.empty()) record.kind = std::move(k);
  }
  std::vector<std::string> list;
  if (JsonStringArrayField(object, "aliases", list)) {
    for (const auto& item : list) {
      if (item.empty()) continue;
      const std::u16string alias = Utf8ToWide(item);
      AddNameKeys(name, alias);
      AppendUniqueName(record.names, name);
      AppendUniqueName(record.names, alias);
    }
  }
  if (JsonStringArrayField(object, "albums", list)) {
    for (const auto& item : list)
      if (!item.empty()) AddAlbum(name, Utf8ToWide(item));
  }
}

void ArtistCatalog::Impl::AddNameKeys(std::u16string_view name, std::u16string_view text) {
  const std::u16string key = CatalogKey(text);
  if (key.empty()) return;
  const bool weak = IsWeakCatalogKey(key);
  AddKey(name, key, weak);
  if (StartsWithThe(key)) AddKey(name, std::u16string_view(key).substr(kThe.size()), weak);
}

void ArtistCatalog::Impl::AddKey(std::u16string_view name, std::u16string_view key, bool weak) {
  maxKeyLength = std::max(maxKeyLength, key.size());
  const auto it = nameKeys.find(key);
  if (it == nameKeys.end()) {
    nameKeys.emplace(std::u16string(key), NameEntry{name, weak});
    return;
  }
  NameEntry& entry = it->second;
  if (!entry.weak || weak) return;
  // A strong key takes over a weak entry, whoever claimed it first.
  entry.name = name;
  entry.weak = false;
}

void ArtistCatalog::Impl::AddAlbum(std::u16string_view name, std::u16string_view album) {
  const std::u16string key = CatalogKey(album);
  if (key.empty() || IsGenericAlbumKey(key)) return;
  const auto [it, inserted] = albumArtists.try_emplace(key, name);
  if (!inserted && !it->second.empty() && it->second != name) it->second = {};
}

void ArtistCatalog::Impl::BuildAlbumKeyList() {
  albumKeys.clear();
  for (const auto& [key, name] : albumArtists) {
    if (key.empty() || name.empty() || IsGenericAlbumKey(key)) continue;
    if (std::all_of(key.begin(), key.end(), IsAsciiDigit)) continue;
    const size_t cjk = CjkCount(key);
    if (cjk < kStrongAlbumCjk && !(cjk == 0 && key.size() >= kStrongAlbumLatin)) continue;
    albumKeys.emplace_back(key, name);
  }
  std::sort(albumKeys.begin(), albumKeys.end(), [](const auto& a, const auto& b) {
    if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
    return a.first < b.first;
  });
}

// ---- instance ----

ArtistCatalog& ArtistCatalog::Instance() {
  if (ArtistCatalog* o = g_override.load(std::memory_order_acquire)) return *o;
  static ArtistCatalog instance;
  return instance;
}

ArtistCatalog* ArtistCatalog::OverrideInstance(ArtistCatalog* catalog) {
  return g_override.exchange(catalog, std::memory_order_acq_rel);
}

ArtistCatalog::ArtistCatalog() : impl_(std::make_unique<Impl>()) {}

ArtistCatalog::ArtistCatalog(std::u16string path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  impl_->searchPath = false;
}

ArtistCatalog::~ArtistCatalog() = default;

void ArtistCatalog::EnsureLoaded() const {
  std::call_once(impl_->once, [this] { impl_->Load(); });
}

bool ArtistCatalog::IsLoaded() const {
  EnsureLoaded();
  return impl_->loaded;
}

size_t ArtistCatalog::ArtistCount() const {
  EnsureLoaded();
  return impl_->artists.size();
}

// ---- lookups ----

const ArtistCatalog::Impl::NameEntry* ArtistCatalog::Impl::FindEntry(
    std::u16string_view key) const {
  if (const auto it = nameKeys.find(key); it != nameKeys.end()) return &it->second;
  if (StartsWithThe(key)) {
    if (const auto it = nameKeys.find(key.substr(kThe.size())); it != nameKeys.end())
      return &it->second;
  }
  return nullptr;
}

const ArtistCatalog::Impl::ArtistRecord* ArtistCatalog::Impl::Record(
    std::u16string_view name) const {
  const auto it = artists.find(name);
  return it == artists.end() ? nullptr : &it->second;
}

std::u16string_view ArtistCatalog::FindByKey(std::u16string_view key) const {
  EnsureLoaded();
  const Impl::NameEntry* e = impl_->FindEntry(key);
  return e ? e->name : std::u16string_view();
}

std::u16string_view ArtistCatalog::FindCanonical(std::u16string_view text) const {
  EnsureLoaded();
  const std::u16string_view t = TrimView(text);
  if (t.empty() || impl_->nameKeys.empty()) return {};
  if (const Impl::NameEntry* e = impl_->FindEntry(CatalogKey(t))) return e->name;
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
  std::u16string_view canonical = FindCanonical(t);
  if (canonical.empty()) canonical = t;
  if (const Impl::ArtistRecord* r = impl_->Record(canonical)) return r->names;
  return {std::u16string(canonical)};
}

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
  const size_t longest = std::min(d.maxKeyLength, key.size() - start);
  for (size_t len = longest; len > minLength; --len) {
    const auto it = d.nameKeys.find(key.substr(start, len));
    if (it == d.nameKeys.end() || it->second.weak) continue;
    const std::u16string_view name = it->second.name;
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
  const size_t before = artists.size();
  for (size_t pos = 0; pos < key.size();) {
    size_t len = 0;
    const std::u16string_view name = MatchNameAt(key, pos, 0, false, &len);
    if (name.empty()) {
      ++pos;
      continue;
    }
    AppendUniqueName(artists, name);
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
  const auto it = impl_->albumArtists.find(key);
  return it == impl_->albumArtists.end() ? std::u16string() : std::u16string(it->second);
}

std::u16string ArtistCatalog::ArtistFromAlbumText(std::u16string_view text) const {
  EnsureLoaded();
  const Impl& d = *impl_;
  if (!d.loaded || d.albumKeys.empty()) return {};
  if (!AlbumArtist(StripCreditTrackNumber(TrimView(text))).empty()) return {};
  const std::u16string key = CatalogKey(text);
  std::u16string_view candidate;
  size_t matchLength = 0;
  for (const auto& [albumKey, name] : d.albumKeys) {
    if (albumKey.size() < matchLength) break;
    if (key.find(albumKey) == std::u16string::npos) continue;
    if (candidate.empty()) {
      candidate = name;
      matchLength = albumKey.size();
    } else if (name != candidate) {
      return {};
    }
  }
  return std::u16string(candidate);
}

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

std::string ArtistCatalog::Impl::Attribute(const ArtistCatalog& self, std::u16string_view name,
                                           std::string ArtistRecord::*field,
                                           bool soloFromGender) const {
  const auto valueOf = [&](std::u16string_view n) -> std::string {
    const ArtistRecord* r = n.empty() ? nullptr : Record(n);
    if (!r) return {};
    if (!(r->*field).empty()) return r->*field;
    if (soloFromGender && (r->gender == "m" || r->gender == "f")) return "solo";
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
