#pragma once
// The built-in artist catalogue: a read-only table of artists (display name, region, gender, kind,
// other names, album titles) loaded once per process from "catalog.dat". It recognises artist
// names inside tags, file stems and folder names, tells which names belong to one artist, expands
// short or ambiguous names, and analyses credits into artists and a remainder. The first query
// on any thread loads it; afterwards it never changes and every thread reads it without a lock.
// Without a usable file every query answers as for a name that the catalogue lacks.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a credit analysis found: the artists (no two equal ignoring case) and what is left once
// they are taken out (for a file stem, the title).
struct CreditAnalysis {
  std::vector<std::u16string> artists;
  std::u16string remainder;
};

struct ArtistLookup {
  std::u16string name;  // the first artist found; empty when none
  std::u16string rest;
};

class ArtistCatalog {
 public:
  // The process-wide catalogue, read from FindCatalogFile() on first use.
  static ArtistCatalog& Instance();
  // Makes Instance() answer with another catalogue (nullptr restores the process-wide one); for
  // tests. Returns the previous override.
  static ArtistCatalog* OverrideInstance(ArtistCatalog* catalog);

  // A catalogue that finds its file by FindCatalogFile(), or reads the given file.
  ArtistCatalog();
  explicit ArtistCatalog(std::u16string path);
  ~ArtistCatalog();
  ArtistCatalog(const ArtistCatalog&) = delete;
  ArtistCatalog& operator=(const ArtistCatalog&) = delete;

  // Loads the file exactly once; concurrent first callers wait. Every query below calls it.
  void EnsureLoaded() const;
  // True when the load indexed at least one name.
  bool IsLoaded() const;
  size_t ArtistCount() const;

  // Names. Returned views point into the catalogue and live as long as it does; empty means none.
  std::u16string_view FindByKey(std::u16string_view key) const;
  std::u16string_view FindCanonical(std::u16string_view text) const;
  // The display name followed by the artist's other names; a name the catalogue lacks gives the
  // trimmed name alone, an empty one an empty list.
  std::vector<std::u16string> AliasesOf(std::u16string_view name) const;
  bool IsWeakName(std::u16string_view name) const;
  // The longest strong name key in key at start, longer than minLength. With cjkOnlyPartial a match
  // that does not reach the key's end counts only for a display name written in CJK. matchLength
  // (when given) receives the matched key length.
  std::u16string_view MatchNameAt(std::u16string_view key, size_t start, size_t minLength,
                                  bool cjkOnlyPartial, size_t* matchLength = nullptr) const;
  // Appends every strong name found in the text (longest first at each position); true when the
  // list grew.
  bool AddNamesInText(std::u16string_view text, std::vector<std::u16string>& artists) const;

  // Albums.
  std::u16string AlbumArtist(std::u16string_view album) const;
  std::u16string ArtistFromAlbumText(std::u16string_view text) const;
  // The full name that a weak name abbreviates, found in the credit text or through the album.
  std::u16string ExpandWeakName(std::u16string_view name, std::u16string_view creditText,
                                std::u16string_view album) const;

  // "zh", "ja", "ko", "en" or "other"; "m", "f", "mf" or "unknown"; "solo", "group" or "unknown".
  std::string Region(std::u16string_view name) const;
  std::string Gender(std::u16string_view name) const;
  std::string Kind(std::u16string_view name) const;

  // Credit analysis.
  std::u16string_view FindArtistInText(std::u16string_view text) const;
  void ResolveCreditPart(std::u16string_view part, std::vector<std::u16string>& artists) const;
  CreditAnalysis AnalyzeCredit(std::u16string_view text) const;
  CreditAnalysis ResolveCredit(std::u16string_view text) const;
  ArtistLookup Lookup(std::u16string_view text) const;

 private:
  // AnalyzeCredit's work, without its memo.
  CreditAnalysis AnalyzeCreditOnce(std::u16string_view text) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Appends the name without surrounding whitespace unless it is empty or the list holds it already
// (ignoring case).
void AppendUniqueName(std::vector<std::u16string>& list, std::u16string_view name);
