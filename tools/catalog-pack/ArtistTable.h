#pragma once
// The artist table (data/artists.tsv): UTF-8, one artist per line with the tab-separated columns
// name, region, gender, kind, aliases and albums (lists separated by " | "), under a header line.
// It is checked, turned into the catalogue's JSON text and packed.

#include <string>
#include <string_view>
#include <vector>

struct ArtistRow {
  size_t line = 0;
  std::string name;
  std::string region;
  std::string gender;
  std::string kind;
  std::vector<std::string> aliases;
  std::vector<std::string> albums;
};

struct ArtistTable {
  std::vector<ArtistRow> rows;
  std::vector<std::string> errors;    // the table is refused when there is any
  std::vector<std::string> warnings;  // reported only: albums claimed twice, shared keys
};

// Parses and checks the table: unique non-empty names; regions, genders and kinds from the
// catalogue's vocabularies; valid UTF-8 without control characters; names and aliases unique
// ignoring case. Messages start with "LINE: ".
ArtistTable ParseArtistTable(std::string_view text);
// {"artists":[{"name":...,"region":...,...}, ...]} in raw UTF-8, escaping only '"' and '\'.
std::string ArtistTableJson(const ArtistTable& table);
