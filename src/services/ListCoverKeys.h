#pragma once
// What a list row asks the cover service for, and the keys derived from it: the subject key that
// names the row's subject in the catalogue and the list cache, and the cache key of one size.

#include <cstdint>
#include <string>
#include <vector>

enum class ListCoverKind : int32_t { Artist = 0, Album = 1, Folder = 2, Auto = 3 };

struct ListCoverQuery {
  int32_t kind = static_cast<int32_t>(ListCoverKind::Auto);  // other values build like Auto
  std::u16string artist;
  std::u16string album;
  std::u16string samplePath;
  std::vector<std::u16string> samplePaths;
  std::string coverKey;
};

// "a2:" or "al2:" followed by the cache key of the subject's text, or "f:" and the hash of the
// folder's path key; empty when the query lacks what its kind needs.
std::string ListCoverSubjectKey(const ListCoverQuery& query);
// key + "#L" + size (a size below 1 counts as 256); empty for an empty key.
std::string ListCoverCacheKey(const std::string& key, int size);

// The sizes list rows ask for; the operations that walk sizes use exactly these.
inline constexpr int kListCoverSizes[] = {64, 128, 256, 512};
inline constexpr int kDefaultListCoverSize = 256;
inline int NormalizeListCoverSize(int size) { return size < 1 ? kDefaultListCoverSize : size; }

// The query with its artist replaced by the primary artist name.
ListCoverQuery PrimaryListCoverQuery(const ListCoverQuery& query);
// The list cache entry of a subject key: cover cache folder, "list", the key's cache key, "0.img".
std::u16string ListCoverDiskPath(const std::string& key);
// The candidate index a forced request starts from, kept beside the list cache entry.
int ReadListPreferredIndex(const std::string& key);
bool WriteListPreferredIndex(const std::string& key, int index);
// Ranks two queries of one key: the one with more sample paths wins, ties by path hash.
uint64_t ListCoverQueryScore(const ListCoverQuery& query);
