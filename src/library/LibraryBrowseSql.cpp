/*
 * Builds SQL text for browsing by assembling shared fragments: a value condition, the exclusion of
 * CD rows, and optional path or filter terms. The artist dimension joins track_artists and writes
 * its columns with "t.", while the other value statements read track_paths without an alias, so
 * each fragment must be asked for in the matching form. Filter statements use the alias t in both
 * cases. Nothing is executed here; callers prepare the text and bind its parameters.
 */
#include "library/LibraryBrowseSql.h"

#include <iterator>

namespace browsesql {

namespace {

constexpr const char* kColumns[] = {"dim_artist", "dim_genre",    "dim_decade",
                                    "dim_album",  "dim_year",     "dim_folder",
                                    "dim_rating", "dim_filetype", "dim_bitrate"};
constexpr int32_t kAlbumDimension = 3;
// Rows of no CD location: a byte-exact range of the key's start, as FolderKeyRange gives.
std::string NotCd(const std::string& prefix) {
  return "NOT (" + prefix + "path_key>='cd-disc://' AND " + prefix + "path_key<'cd-disc:/0')";
}
// A null tags_ready counts as not ready, which keeps such a row out of the album dimension.
constexpr const char* kTagsReady = "IFNULL(tags_ready,0)=1";
constexpr const char* kTagsReadyAliased = "IFNULL(t.tags_ready,0)=1";
constexpr const char* kArtistFrom =
    " FROM track_artists ta INNER JOIN track_paths t ON t.id = ta.track_id";

// ORDER BY texts of the sorted listing, by CategorySortOrder: the plain form and the artist
// dimension's aliased form.
struct SortText {
  const char* plain;
  const char* aliased;
};
// Indexed directly by the CategorySortOrder number, so rows must stay in the enum's order, and
// both texts of a row must sort alike. An unknown duration becomes -1 and, sorted descending,
// lands after all known ones.
constexpr SortText kSortTexts[] = {
    {"path COLLATE NOCASE", "t.path COLLATE NOCASE"},
    {"title COLLATE NOCASE, path COLLATE NOCASE", "t.title COLLATE NOCASE, t.path COLLATE NOCASE"},
    {"COALESCE(NULLIF(artist,''), NULLIF(album_artist,''), '') COLLATE NOCASE, title COLLATE "
     "NOCASE, path COLLATE NOCASE",
     "COALESCE(NULLIF(t.artist,''), NULLIF(t.album_artist,''), '') COLLATE NOCASE, t.title "
     "COLLATE NOCASE, t.path COLLATE NOCASE"},
    {"album COLLATE NOCASE, IFNULL(track_no, 0), title COLLATE NOCASE, path COLLATE NOCASE",
     "t.album COLLATE NOCASE, IFNULL(t.track_no, 0), t.title COLLATE NOCASE, t.path COLLATE "
     "NOCASE"},
    {"rating DESC, path COLLATE NOCASE", "t.rating DESC, t.path COLLATE NOCASE"},
    {"IFNULL(duration_sec, -1) DESC, path COLLATE NOCASE",
     "IFNULL(t.duration_sec, -1) DESC, t.path COLLATE NOCASE"},
};

// The genre groups of the filter: a group matches a genre that contains any of its patterns.
struct GenrePattern {
  const char* group;
  const char* pattern;
};
// Patterns are written into SQL literals without escaping, so none may contain an apostrophe. They
// are lower-case because instr compares exactly and the stored values are lower-case. Rows of a
// group need not be adjacent, since GenreTerm scans the whole table.
constexpr GenrePattern kGenrePatterns[] = {
    {"pop", "pop"},
    {"pop", "流行"},
    {"rock", "rock"},
    {"rock", "摇滚"},
    {"rock", "搖滾"},
    {"electronic", "electronic"},
    {"electronic", "electronica"},
    {"electronic", "dance"},
    {"electronic", "edm"},
    {"electronic", "house"},
    {"electronic", "techno"},
    {"electronic", "trance"},
    {"electronic", "电子"},
    {"electronic", "電子"},
    {"hiphop", "hip hop"},
    {"hiphop", "hip-hop"},
    {"hiphop", "hiphop"},
    {"hiphop", "rap"},
    {"hiphop", "嘻哈"},
    {"hiphop", "说唱"},
    {"rnb", "r&b"},
    {"rnb", "rnb"},
    {"rnb", "soul"},
    {"rnb", "灵魂"},
    {"rnb", "靈魂"},
    {"jazz", "jazz"},
    {"jazz", "爵士"},
    {"classical", "classical"},
    {"classical", "古典"},
    {"folk", "folk"},
    {"folk", "民谣"},
    {"folk", "民謠"},
    {"country", "country"},
    {"country", "乡村"},
    {"country", "鄉村"},
    {"metal", "metal"},
    {"metal", "金属"},
    {"metal", "金屬"},
    {"soundtrack", "soundtrack"},
    {"soundtrack", "ost"},
    {"soundtrack", "原声"},
    {"soundtrack", "原聲"},
    {"blues", "blues"},
    {"blues", "蓝调"},
    {"blues", "藍調"},
};
static_assert(std::size(kGenrePatterns) == 45);

std::string PatternTerm(const char* pattern) {
  // A null genre is read as empty text; otherwise instr would yield null, and the NOT around the
  // patterns of "other" would yield null too. A match anywhere counts: "k-pop" contains "pop".
  return std::string("instr(ifnull(t.dim_genre,''), '") + pattern + "') > 0";
}

struct RatingFilter {
  const char* value;
  const char* term;
};
constexpr RatingFilter kRatingTerms[] = {
    {"unrated", "ifnull(t.dim_rating,'') = ''"},
    {"rated", "t.dim_rating IN ('1','2','3','4','5')"},
    {"5", "t.dim_rating = '5'"},
    {"4plus", "t.dim_rating IN ('4','5')"},
    {"3plus", "t.dim_rating IN ('3','4','5')"},
};

}  // namespace

const char* DimensionColumn(int32_t dimension) {
  return dimension >= 1 && dimension <= 8 ? kColumns[dimension] : kColumns[0];
}

std::string CategoryCondition(int32_t dimension, bool alias) {
  const std::string prefix = alias ? "t." : "";
  std::string condition = NotCd(prefix);
  if (dimension == kAlbumDimension)
    condition += std::string(" AND ") + (alias ? kTagsReadyAliased : kTagsReady);
  return condition;
}

std::string SummariesStatement(int32_t dimension) {
  // A track with two artist keys has two rows in track_artists and is counted once under each. The
  // columns outside the GROUP BY come from one row of the group that SQLite picks, so they serve
  // as a sample only.
  if (IsArtistDimension(dimension))
    return std::string(
               "SELECT ta.artist_key, t.path, COUNT(*), t.artist, t.album_artist, "
               "t.album, t.genre, t.title") +
           kArtistFrom + " WHERE " + NotCd("t.") + " GROUP BY ta.artist_key;";
  const std::string column = DimensionColumn(dimension);
  return "SELECT " + column +
         ", path, COUNT(*), artist, album_artist, album, genre, title FROM track_paths WHERE " +
         CategoryCondition(dimension, false) + " GROUP BY " + column + ";";
}

namespace {

// "<select> FROM ... WHERE <value>=?1 AND <category condition>".
std::string ValueWhere(int32_t dimension, const char* plainSelect, const char* artistSelect) {
  // The text ends inside the WHERE clause, without a semicolon, so that callers can append further
  // AND terms or an ORDER BY. The value always takes ?1; appended terms must number their
  // parameters from ?2.
  if (IsArtistDimension(dimension))
    return std::string(artistSelect) + kArtistFrom + " WHERE ta.artist_key=?1 AND " + NotCd("t.");
  return std::string(plainSelect) + " FROM track_paths WHERE " + DimensionColumn(dimension) +
         "=?1 AND " + CategoryCondition(dimension, false);
}

// Rows listed before the path: the listing's order (letter case ignored, then bytewise).
std::string PathBefore(const std::string& prefix, const char* parameter) {
  // The second half breaks ties between paths equal but for letter case. Against 'b.mp3', 'A.mp3'
  // passes the first comparison; 'B.mp3' is equal there and passes the second, as 'B' (0x42) is
  // below 'b' (0x62). The order must agree with ListingStatement, or counted positions would not
  // fit the listing.
  const std::string path = prefix + "path";
  return "(" + path + "<" + parameter + " COLLATE NOCASE OR (" + path + "=" + parameter +
         " COLLATE NOCASE AND " + path + "<" + parameter + "))";
}

}  // namespace

std::string CountStatement(int32_t dimension) {
  return ValueWhere(dimension, "SELECT COUNT(*)", "SELECT COUNT(*)") + ";";
}

std::string ListingStatement(int32_t dimension, bool idOnly) {
  const bool artist = IsArtistDimension(dimension);
  // Both forms share one WHERE and one ORDER BY, so the id listing and the path listing put the
  // same tracks at the same positions.
  std::string sql = idOnly ? ValueWhere(dimension, "SELECT id", "SELECT t.id")
                           : ValueWhere(dimension, "SELECT path", "SELECT t.path");
  // Names that differ only in letter case (two files on Linux) follow each other bytewise.
  sql +=
      artist ? " ORDER BY t.path COLLATE NOCASE, t.path;" : " ORDER BY path COLLATE NOCASE, path;";
  return sql;
}

// Readers take these columns by position, so a new one belongs at the end. Null numbers get
// defaults here; -1 keeps an unknown duration apart from a real 0.
const char* const kRowById =
    "SELECT path, mtime, title, artist, album_artist, album, genre, year, rating, "
    "IFNULL(tags_ready, 1), IFNULL(user_added, 0), comment, lyrics, IFNULL(track_no, 0), "
    "IFNULL(session_tags, 0), IFNULL(bitrate_kbps, 0), IFNULL(duration_sec, -1) FROM track_paths "
    "WHERE id=?1;";
const char* const kPathById = "SELECT path FROM track_paths WHERE id=?1;";

std::string SortedStatement(int32_t dimension, int32_t order) {
  // An order outside the table, negative ones included, falls back to row 0, the path order.
  const SortText& text = order >= 0 && order < static_cast<int32_t>(std::size(kSortTexts))
                             ? kSortTexts[order]
                             : kSortTexts[0];
  const bool artist = IsArtistDimension(dimension);
  return ValueWhere(dimension, "SELECT path", "SELECT t.path") + " ORDER BY " +
         (artist ? text.aliased : text.plain) + ";";
}

std::string MemberStatement(int32_t dimension, bool before) {
  const std::string prefix = IsArtistDimension(dimension) ? "t." : "";
  // ml_dir and ml_name are not SQLite built-ins: they must be registered on the connection before
  // this is prepared. They split the bound key into the directory's and the file name's part,
  // which are compared with the stored columns.
  std::string sql = ValueWhere(dimension, "SELECT path", "SELECT t.path") + " AND " + prefix +
                    "directory_id=(SELECT id FROM directories WHERE path_key=ml_dir(?2)) AND " +
                    prefix + "filename_key=ml_name(?2)";
  if (before) sql += std::string(" AND ") + PathBefore(prefix, "?3");
  return sql + " LIMIT 1;";
}

std::string CountBeforeStatement(int32_t dimension) {
  const char* prefix = IsArtistDimension(dimension) ? "t." : "";
  // The count is the path's zero-based position in the listing: with three rows before it, the
  // track is at index 3.
  return ValueWhere(dimension, "SELECT COUNT(*)", "SELECT COUNT(*)") + " AND " +
         PathBefore(prefix, "?2") + ";";
}

// A temporary table is visible to its own connection only, so it must be created and filled on the
// connection that runs the filter.
const char* const kCreateFilterArtists =
    "CREATE TEMP TABLE IF NOT EXISTS browse_filter_artists(artist_key TEXT PRIMARY KEY NOT NULL) "
    "WITHOUT ROWID;";
const char* const kClearFilterArtists = "DELETE FROM temp.browse_filter_artists;";
// OR IGNORE lets a caller insert the same artist key twice without an error.
const char* const kInsertFilterArtist =
    "INSERT OR IGNORE INTO temp.browse_filter_artists(artist_key) VALUES(?1);";

std::string FilterHead(int32_t dimension) {
  // Both branches end after a complete condition, so further terms can follow with " AND ".
  if (IsArtistDimension(dimension))
    return std::string("SELECT DISTINCT ta.artist_key") + kArtistFrom + " WHERE " + NotCd("t.");
  return std::string("SELECT DISTINCT t.") + DimensionColumn(dimension) +
         " FROM track_paths t WHERE " + CategoryCondition(dimension, true);
}

std::string GenreTerm(std::string_view value) {
  if (value == "unknown") return "ifnull(t.dim_genre,'') = ''";
  std::string patterns;
  // "jazz" collects its two patterns joined by OR. "other" collects the patterns of every group
  // and negates them, and also demands a genre, which leaves the empty ones to "unknown".
  for (const GenrePattern& row : kGenrePatterns) {
    if (value != "other" && value != row.group) continue;
    if (!patterns.empty()) patterns += " OR ";
    patterns += PatternTerm(row.pattern);
  }
  if (value == "other") return "(ifnull(t.dim_genre,'') != '' AND NOT (" + patterns + "))";
  // A name matching no group gives "(0)", a valid term that lets no row through, instead of empty
  // parentheses that would not parse.
  return patterns.empty() ? "(0)" : "(" + patterns + ")";
}

std::string InJsonTerm(const char* column, int param) {
  // One bound JSON array stands for a list of any length, so the text does not change with the
  // number of values; an empty array matches nothing.
  return std::string("t.") + column + " IN (SELECT value FROM json_each(?" + std::to_string(param) +
         "))";
}

const char* RatingTerm(std::string_view value) {
  for (const RatingFilter& row : kRatingTerms)
    if (value == row.value) return row.term;
  return "";
}

std::string ArtistKeysTerm(int32_t dimension) {
  constexpr const char* kKeys = "(SELECT artist_key FROM temp.browse_filter_artists)";
  // This term brings its own leading " AND ", unlike the genre, rating and JSON terms. Outside the
  // artist dimension, EXISTS tests a track's artists without joining them, so a track with several
  // matching artists does not multiply rows.
  if (IsArtistDimension(dimension)) return std::string(" AND ta.artist_key IN ") + kKeys;
  return std::string(
             " AND EXISTS (SELECT 1 FROM track_artists ta_f WHERE ta_f.track_id = t.id AND "
             "ta_f.artist_key IN ") +
         kKeys + ")";
}

}  // namespace browsesql
