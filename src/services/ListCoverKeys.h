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

// "a2:", "al2:" or "f:" followed by the cache key of the subject's text; empty when the query
// lacks what its kind needs.
std::string ListCoverSubjectKey(const ListCoverQuery& query);
// key + "#L" + size (a size below 1 counts as 256); empty for an empty key.
std::string ListCoverCacheKey(const std::string& key, int size);
