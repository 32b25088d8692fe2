#pragma once
// The catalogue's indexes, shared by its loading, lookup and credit-analysis files.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/Fnv1a.h"
#include "metadata/ArtistCatalog.h"

// Hashes UTF-16 text with FNV-1a; lookups take string views without building a key string.
struct U16TextHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view text) const noexcept {
    return static_cast<size_t>(Fnv1a64(text));
  }
};

template <typename V>
using U16TextMap = std::unordered_map<std::u16string, V, U16TextHash, std::equal_to<>>;

struct ArtistCatalog::Impl {
  struct NameEntry {
    std::u16string_view name;  // points at the key of artists
    bool weak = false;
  };
  struct ArtistRecord {
    std::vector<std::u16string> names;  // the display name first, then its aliases
    std::string region;
    std::string gender;
    std::string kind;
  };

  // Set at construction; read by the one load.
  std::u16string path;
  bool searchPath = true;
  std::once_flag once;

  // Written by the load only (under `once`), read-only afterwards.
  bool loaded = false;
  size_t maxKeyLength = 0;
  U16TextMap<NameEntry> nameKeys;
  U16TextMap<ArtistRecord> artists;              // display name -> record
  U16TextMap<std::u16string_view> albumArtists;  // album key -> display name, empty: claimed twice
  std::vector<std::pair<std::u16string_view, std::u16string_view>> albumKeys;  // (key, name)

  void Load();
  void LoadJson(std::string_view text);
  void AddArtist(std::string_view object);
  void AddNameKeys(std::u16string_view name, std::u16string_view text);
  void AddKey(std::u16string_view name, std::u16string_view key, bool weak);
  void AddAlbum(std::u16string_view name, std::u16string_view album);
  void BuildAlbumKeyList();

  const NameEntry* FindEntry(std::u16string_view key) const;
  const ArtistRecord* Record(std::u16string_view name) const;
  // A field of the name as passed, of its canonical name, or of the first artist its credit names.
  std::string Attribute(const ArtistCatalog& self, std::u16string_view name,
                        std::string ArtistRecord::*field, bool soloFromGender) const;
};
