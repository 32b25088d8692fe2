#pragma once
// The statements of the library's browse queries, built per dimension. Every value a caller
// passes is bound (?n), never written into the text; the only texts written in are column names,
// the fixed conditions and the genre patterns of the table below.

#include <cstdint>
#include <string>
#include <string_view>

namespace browsesql {

// The column a dimension reads ("dim_artist" for 0 and for any value outside 1 to 8).
const char* DimensionColumn(int32_t dimension);
// True when the statements go through track_artists (the artist dimension, 0, alone).
inline bool IsArtistDimension(int32_t dimension) { return dimension == 0; }

// What every statement asks of a row: no audio-CD track, and for albums tags that are ready.
// With alias, the columns are written "t.".
std::string CategoryCondition(int32_t dimension, bool alias);

// ?1 the value. Columns: key, path, count, artist, album artist, album, genre, title.
std::string SummariesStatement(int32_t dimension);
// ?1 the value.
std::string CountStatement(int32_t dimension);
// ?1 the value. Column 0 is the track id with idOnly, else the path; ordered by path.
std::string ListingStatement(int32_t dimension, bool idOnly);
// ?1 the id. The track row order of the library, duration included.
extern const char* const kRowById;
extern const char* const kPathById;
// ?1 the value; ordered by the sort order's text.
std::string SortedStatement(int32_t dimension, int32_t order);
// ?1 the value, ?2 the path key; the stored path of that track when the listing holds it. With
// before, ?3 a path and the row must sort before it.
std::string MemberStatement(int32_t dimension, bool before);
// ?1 the value, ?2 a path: the listing's rows that sort before the path.
std::string CountBeforeStatement(int32_t dimension);

// The temporary table holding the artist keys of a filter.
extern const char* const kCreateFilterArtists;
extern const char* const kClearFilterArtists;
extern const char* const kInsertFilterArtist;

// The filter statement's parts. Values that take part are bound as JSON arrays: ?1 decades,
// ?2 file types, ?3 bit rates (json_each); artist keys are read from the temporary table.
inline constexpr int kDecadeParam = 1;
inline constexpr int kFileTypeParam = 2;
inline constexpr int kBitrateParam = 3;
std::string FilterHead(int32_t dimension);
// One genre-list term of a usable value ("unknown", "other" or a group name).
std::string GenreTerm(std::string_view value);
// The column's IN (json_each(?param)) term.
std::string InJsonTerm(const char* column, int param);
// The rating-list term of a value; empty for a value it does not know.
const char* RatingTerm(std::string_view value);
std::string ArtistKeysTerm(int32_t dimension);

}  // namespace browsesql
