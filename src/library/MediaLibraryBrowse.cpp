// The browse queries of the media library: the values of a dimension, the count, pages, sorted
// lists and positions of one value's tracks, the value of a stored track, and the values that the
// advanced filter lets through. Every query holds the library mutex while it talks to SQLite.
#include <algorithm>
#include <cctype>
#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "foundation/UiStall.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/LibraryBrowseSql.h"
#include "library/LibraryDimensions.h"
#include "library/LibraryPaths.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "library/TrackRow.h"

namespace {

constexpr const char* kPathsForRangeTag = "PathsForRange";
constexpr uint32_t kPathsForRangeStallMs = 40;
constexpr uint64_t kProgressEvery = 64;
constexpr size_t kMinReserve = 64;
constexpr size_t kFilterValueMaxBytes = 16;
// Rank of a key outside the fixed pane orders of file types and bit rates.
constexpr int kUnrankedKey = 50;

// The index in the array is the rank, so mp3 is 0 and other is 11. A key that is not listed gets
// kUnrankedKey, which must stay above the last index of both arrays to sort behind the listed
// keys.
constexpr std::u16string_view kFileTypeOrder[] = {u"mp3",  u"flac", u"wav",  u"ape",
                                                  u"dsd",  u"aac",  u"ogg",  u"wma",
                                                  u"aiff", u"wv",   u"cdda", u"other"};
constexpr std::u16string_view kBitrateOrder[] = {u"lossless", u"dsd", u"320",  u"256",
                                                 u"192",      u"128", u"below"};

// The value as the dimension columns store it: UTF-8, and a folder's the bytes of its path
// (the same for every text that is no name of the file system).
std::string BoundValue(int32_t dimension, std::u16string_view value) {
  // The queries bind this form, so every method that takes a value goes through here. Binding the
  // caller's text directly could miss rows whose column holds the normalized key.
  return PathToBytes(DimensionValueKey(dimension, value));
}

// A path or a value column (a folder value is a path's bytes).
std::u16string ColumnWide(const zsqlite::Statement& row, int column) {
  return PathFromBytes(row.ColumnText(column));
}

// A tag column.
std::u16string ColumnText(const zsqlite::Statement& row, int column) {
  return Utf8ToWide(row.ColumnText(column));
}

// The leading decimal number of a text (white space and a sign allowed before it); 0 for none.
int64_t LeadingNumber(std::u16string_view text) {
  // Text after the digits is ignored: " -12abc" gives -12 and "abc" gives 0.
  size_t i = 0;
  while (i < text.size() && IsSpaceChar(text[i])) ++i;
  bool negative = false;
  // The index moves past either sign, but only a minus sets the flag.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Stops before the next digit could overflow. The largest value let through is
    // 922337203685477579, and ten times that plus 9 still fits in int64_t. Longer numbers are cut,
    // not saturated: nineteen nines give eighteen nines.
    if (value > (INT64_MAX - 9) / 10) break;
    value = value * 10 + (text[i] - u'0');
  }
  return negative ? -value : value;
}

template <size_t N>
int RankIn(const std::u16string& key, const std::u16string_view (&order)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (key == order[i]) return static_cast<int>(i);
  return kUnrankedKey;
}

// The pane order of a dimension's values.
bool CategorySummaryLess(int32_t dimension, const CategorySummary& a, const CategorySummary& b) {
  // The empty key sorts behind all others in every dimension. Past this line both keys are empty
  // or both are filled.
  if (a.key.empty() != b.key.empty()) return b.key.empty();
  // Highest rating first. There is no tie-break by name, so equal numbers count as equivalent and
  // keep the order they had before the stable sort.
  if (dimension == kDimRating) return LeadingNumber(a.key) > LeadingNumber(b.key);
  if (dimension == kDimFileType || dimension == kDimBitrate) {
    const int ra =
        dimension == kDimFileType ? RankIn(a.key, kFileTypeOrder) : RankIn(a.key, kBitrateOrder);
    const int rb =
        dimension == kDimFileType ? RankIn(b.key, kFileTypeOrder) : RankIn(b.key, kBitrateOrder);
    // Equal ranks, such as two unlisted keys at 50 each, fall through to the comparison by name.
    if (ra != rb) return ra < rb;
  } else if (dimension == kDimYear) {
    // Newest year first. A key without a leading number counts as 0 and so lands behind the
    // positive years.
    const int64_t ya = LeadingNumber(a.key);
    const int64_t yb = LeadingNumber(b.key);
    if (ya != yb) return ya > yb;
  }
  return CompareNoCase(a.displayName, b.displayName) < 0;
}

// A filter value takes part when it is 1 to 16 ASCII letters and digits.
bool IsUsableFilterValue(const std::string& value) {
  if (value.empty() || value.size() > kFilterValueMaxBytes) return false;
  // The cast is needed because std::isalnum is undefined for negative values, which a plain char
  // can hold for bytes above 127.
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A JSON array of usable values (letters and digits need no escaping).
std::string JsonArrayOf(const std::vector<const std::string*>& values) {
  // For mp3 and flac the result is ["mp3","flac"]. A length above 1 means that an element already
  // follows the bracket, so a comma is due. The values must have passed IsUsableFilterValue, since
  // nothing is escaped here.
  std::string json = "[";
  for (const std::string* value : values) {
    if (json.size() > 1) json += ',';
    json += '"' + *value + '"';
  }
  return json + "]";
}

// Keeps a parameter number and its text until the statement is prepared, because the clauses are
// built before there is a statement to bind to.
struct JsonBinding {
  int param;
  std::string json;
};

// " AND (<column> IN (the usable values but "unknown") OR <column> empty)"; nothing for an empty
// list, "(1)" when no value is usable.
void AppendFilterInClause(std::string& sql, std::vector<JsonBinding>& bindings, const char* column,
                          const std::vector<std::string>& values, int param) {
  if (values.empty()) return;
  // Holds pointers into the caller's list, which must stay unchanged until JsonArrayOf has copied
  // the texts.
  std::vector<const std::string*> listed;
  bool unknown = false;
  for (const std::string& value : values) {
    if (!IsUsableFilterValue(value)) continue;
    if (value == "unknown") {
      unknown = true;
    } else {
      listed.push_back(&value);
    }
  }
  // For mp3 and unknown on dim_filetype, the clause holds the JSON membership term, OR, and the
  // test for an empty column, while the binding carries ["mp3"] alone.
  sql += " AND (";
  if (!listed.empty()) {
    sql += browsesql::InJsonTerm(column, param);
    bindings.push_back({param, JsonArrayOf(listed)});
  }
  if (unknown) {
    if (!listed.empty()) sql += " OR ";
    // ifnull makes NULL and the empty string count alike as unknown. The column name goes into the
    // SQL as it is, so callers must pass a fixed name and never user text.
    sql += std::string("ifnull(t.") + column + ",'') = ''";
  }
  // Keeps the parentheses valid SQL and the condition true, so a list with no usable value narrows
  // nothing.
  if (listed.empty() && !unknown) sql += "1";
  sql += ")";
}

// " AND (<term> OR <term>...)" of a list whose usable values map to fixed terms; "(1)" for none.
template <typename TermOf>
void AppendTermClause(std::string& sql, const std::vector<std::string>& values, TermOf termOf) {
  // The terms become part of the SQL text instead of being bound, so termOf sees only values that
  // passed the letters and digits check. A value for which it returns an empty term is skipped
  // like an unusable one.
  if (values.empty()) return;
  std::string terms;
  for (const std::string& value : values) {
    if (!IsUsableFilterValue(value)) continue;
    const std::string term = termOf(value);
    if (term.empty()) continue;
    if (!terms.empty()) terms += " OR ";
    terms += term;
  }
  sql += " AND (" + (terms.empty() ? std::string("1") : terms) + ")";
}

}  // namespace

// Works in two phases: the rows are copied out under the mutex, then named and sorted without it,
// so slow naming does not block other library calls. If reading fails midway, the failure is
// reported through FailDb and the rows read so far are still returned.
std::vector<CategorySummary> MediaLibrary::ArtistSummaries(int32_t dimension,
                                                           std::u16string_view unknownLabel) {
  Impl& d = *impl_;
  struct Row {
    CategorySummary summary;
    TrackTags tags;
  };
  std::vector<Row> rows;
  const std::string sql = browsesql::SummariesStatement(dimension);
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.db) return {};
    // Declared after the lock in the same block, so the statement is destroyed while the mutex is
    // still held.
    zsqlite::Statement query;
    if (!d.Prepare(query, sql.c_str())) return {};
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
      Row row;
      row.summary.key = ColumnWide(query, 0);
      row.summary.samplePath = ColumnWide(query, 1);
      row.summary.trackCount = query.ColumnInt64(2);
      // A row with an empty key takes unknownLabel as its name, so its sample tags are never
      // needed.
      if (!row.summary.key.empty()) {
        AssignSharedText(row.tags.artist, ColumnText(query, 3));
        AssignSharedText(row.tags.albumArtist, ColumnText(query, 4));
        AssignSharedText(row.tags.album, ColumnText(query, 5));
        AssignSharedText(row.tags.genre, ColumnText(query, 6));
        AssignSharedText(row.tags.title, ColumnText(query, 7));
      }
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) d.FailDb();
  }

  // Display names need the artist rules and tag repair: outside the mutex.
  std::vector<CategorySummary> summaries;
  summaries.reserve(rows.size());
  for (Row& row : rows) {
    CategorySummary& s = row.summary;
    if (!s.key.empty()) {
      // The name is sought in three steps: from the tags and sample path, then from the key alone,
      // and last the unknown label.
      s.displayName = CategoryDisplayName(dimension, s.key, s.samplePath, row.tags);
      if (s.displayName.empty()) s.displayName = CategoryDisplayFallback(dimension, s.key);
    }
    if (s.displayName.empty()) s.displayName.assign(unknownLabel);
    summaries.push_back(std::move(s));
  }
  // The stable sort keeps the query's order for values that compare equal, such as two keys with
  // the same rating number.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [dimension](const CategorySummary& a, const CategorySummary& b) {
                     return CategorySummaryLess(dimension, a, b);
                   });
  return summaries;
}

int64_t MediaLibrary::CountInCategory(int32_t dimension, std::u16string_view value) {
  Impl& d = *impl_;
  const std::string sql = browsesql::CountStatement(dimension);
  const std::string bound = BoundValue(dimension, value);
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.db) return 0;
  zsqlite::Statement query;
  if (!d.Prepare(query, sql.c_str())) return 0;
  query.BindText(1, bound);
  const int rc = query.Step();
  // Finishing without a row simply means 0; any other result is reported as a database failure,
  // and the caller gets 0 then too.
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) d.FailDb();
    return 0;
  }
  return std::max<int64_t>(query.ColumnInt64(0), 0);
}

// There are two ways through. With kAllRows, one listing statement is run, and offset and warm
// play no part. With any other limit, the page is cut from the kept list of ids and each row is
// read by its id. Pending deletions are dropped after the cut, so a page can hold fewer paths than
// limit even when more rows follow.
std::vector<std::u16string> MediaLibrary::PathsForRange(int32_t dimension,
                                                        std::u16string_view value, uint64_t offset,
                                                        uint64_t limit, bool warm) {
  UiStallTimer stall(kPathsForRangeTag, kPathsForRangeStallMs);
  std::vector<std::u16string> paths;
  if (limit == 0) return paths;
  Impl& d = *impl_;
  // A warm request above kWarmPageLimit still returns its paths, but loads no records into the hot
  // cache.
  const bool readRows = warm && limit <= kWarmPageLimit;
  const std::string bound = BoundValue(dimension, value);
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.db) return paths;

  if (limit == kAllRows) {
    zsqlite::Statement query;
    if (!d.Prepare(query, browsesql::ListingStatement(dimension, false).c_str())) return paths;
    query.BindText(1, bound);
    // The count covers the whole library, not this value, so it serves only as a size to reserve.
    const int64_t count = d.trackCount.load();
    paths.reserve(count > 0 ? static_cast<size_t>(count) : kMinReserve);
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
      std::u16string path = ColumnWide(query, 0);
      // pendingDelete holds keys in PathKey form, so the stored path must be converted before the
      // lookup.
      if (path.empty() || d.pendingDelete.contains(PathKey(path))) continue;
      paths.push_back(std::move(path));
    }
    if (rc != SQLITE_DONE) d.FailDb();
    return paths;
  }

  // A page: the rows at [offset, offset + limit) of the value's kept order, read by id, all in
  // one read transaction.
  zsqlite::ReadTransaction snapshot(d.db, d.pageSnapshot);
  // A null result means failure, while a value without tracks gives an empty list. The pointer
  // refers to a list kept outside this method, so it is used only while the mutex is held.
  const std::vector<int64_t>* ids = d.browse.Ids(d.db.get(), dimension, bound);
  if (!ids) {
    d.FailDb();
    return paths;
  }
  if (offset >= ids->size()) return paths;
  // Taking the minimum before adding keeps offset + limit from overflowing for a huge limit. With
  // 250 ids, offset 200 and limit 100, the minimum is 50 and the end is 250.
  const size_t end = static_cast<size_t>(offset + std::min<uint64_t>(limit, ids->size() - offset));
  paths.reserve(end - static_cast<size_t>(offset));
  zsqlite::Statement& row = readRows ? d.pageRowById : d.pagePathById;
  if (!d.Reuse(row, readRows ? browsesql::kRowById : browsesql::kPathById)) return paths;
  // Reset when the page is read, so no read transaction stays open with the kept statement.
  struct ResetAtEnd {
    zsqlite::Statement& statement;
    // The guard is declared after snapshot and so is destroyed first: the statement is reset
    // before the read transaction ends, on every way out.
    ~ResetAtEnd() { statement.Reset(); }
  } resetAtEnd{row};
  PathKeySet pageKeys;
  TrackRecord record;
  for (size_t i = static_cast<size_t>(offset); i < end; ++i) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    row.Reset();
    row.BindInt64(1, (*ids)[i]);
    const int rc = row.Step();
    if (rc != SQLITE_ROW) {
      // The id no longer has a row, so it is skipped. Any other result ends the page, and the
      // paths gathered so far are returned.
      if (rc == SQLITE_DONE) continue;
      d.FailDb();
      break;
    }
    if (!readRows) {
      std::u16string path = ColumnWide(row, 0);
      if (path.empty() || d.pendingDelete.contains(PathKey(path))) continue;
      paths.push_back(std::move(path));
      continue;
    }
    if (!ReadTrackRow(row, record)) continue;
    std::u16string key = PathKey(record.path);
    if (d.pendingDelete.contains(key)) continue;
    // The path is copied before the record is moved into the cache below.
    paths.push_back(record.path);
    // A record already in the cache wins over the row just read, since it may be listed in dirty
    // and hold changes that the row lacks.
    if (!d.hot.contains(key)) {
      InternTrackTexts(record.tags);
      d.hot.emplace(key, std::move(record));
    }
    // Also done for records that were cached before, so the eviction below spares the whole page.
    pageKeys.insert(std::move(key));
  }
  if (!readRows) return paths;

  // The page's records are what the pane paints next: other clean records leave first.
  bool removed = false;
  // Eviction stops once the size is down to kHotCacheLimit. Dirty records and those of this page
  // are passed over, so the cache can still be above the limit when the loop ends.
  for (auto it = d.hot.begin(); it != d.hot.end() && d.hot.size() > kHotCacheLimit;) {
    if (d.dirty.contains(it->first) || pageKeys.contains(it->first)) {
      ++it;
    } else {
      it = d.hot.erase(it);
      removed = true;
    }
  }
  // Pruning comes after the erasing, because the erased records may have been the last users of
  // their interned texts.
  if (removed) d.texts.Prune();
  TrimHotCache();
  return paths;
}

size_t MediaLibrary::AllPathsInCategory(int32_t dimension, std::u16string_view value,
                                        std::vector<std::u16string>& out) {
  // The old content of out is replaced, not appended to. If the database fails midway, out keeps
  // the rows read before the failure.
  out = PathsForRange(dimension, value, 0, kAllRows, true);
  return out.size();
}

// The progress callback runs with the library mutex held. That mutex is not recursive, so the
// callback must not call a method that locks it, or the thread deadlocks.
size_t MediaLibrary::SortedPathsInCategory(int32_t dimension, std::u16string_view value,
                                           CategorySortOrder order, bool reverse,
                                           std::vector<std::u16string>& out,
                                           const CategoryProgressFn& progress) {
  out.clear();
  Impl& d = *impl_;
  const std::string sql = browsesql::SortedStatement(dimension, order);
  const std::string bound = BoundValue(dimension, value);
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.db) return 0;
  zsqlite::Statement query;
  if (!d.Prepare(query, sql.c_str())) return 0;
  query.BindText(1, bound);
  // The total given during the read is the track count of the whole library, because the value's
  // own count is not known yet.
  const int64_t count = d.trackCount.load();
  const uint64_t total = count > 0 ? static_cast<uint64_t>(count) : 0;
  out.reserve(total > 0 ? static_cast<size_t>(total) : kMinReserve);
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) {
    std::u16string path = ColumnWide(query, 0);
    if (path.empty() || d.pendingDelete.contains(PathKey(path))) continue;
    out.push_back(std::move(path));
    const uint64_t done = out.size();
    // Reports the first path and then every 64th. For 130 listed paths the calls come at 1, 64 and
    // 128, and the closing call below reports 130 of 130.
    if (progress && (done == 1 || done % kProgressEvery == 0))
      progress(done, total > 0 ? total : done);
  }
  if (rc != SQLITE_DONE) d.FailDb();
  // Reverses the finished list, so tracks that tie in the sort order swap places as well.
  if (reverse) std::reverse(out.begin(), out.end());
  if (!out.empty() && progress) progress(out.size(), out.size());
  return out.size();
}

// The position is found by counting, without building the list: look up the stored path, count the
// rows before it, then subtract the pending deletions among them. The result is -1 when the path
// is empty, pending deletion or not in the listing, and also on failure.
int32_t MediaLibrary::IndexOfPathInCategory(int32_t dimension, std::u16string_view value,
                                            std::u16string_view path) {
  if (path.empty()) return -1;
  Impl& d = *impl_;
  const std::u16string key = PathKey(path);
  const std::string keyUtf8 = PathToBytes(key);
  const std::string bound = BoundValue(dimension, value);
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.pendingDelete.contains(key) || !d.db) return -1;

  // The stored path of the track, when the value's listing holds it.
  std::string stored;
  {
    zsqlite::Statement member;
    if (!d.Prepare(member, browsesql::MemberStatement(dimension, false).c_str())) return -1;
    member.BindText(1, bound);
    member.BindText(2, keyUtf8);
    const int rc = member.Step();
    if (rc != SQLITE_ROW) {
      if (rc != SQLITE_DONE) d.FailDb();
      return -1;
    }
    // The later statements compare with the path as the database holds it, which can differ in
    // spelling from the one passed in.
    stored = member.ColumnText(0);
  }
  if (stored.empty()) return -1;

  int64_t index = 0;
  {
    zsqlite::Statement before;
    if (!d.Prepare(before, browsesql::CountBeforeStatement(dimension).c_str())) return -1;
    before.BindText(1, bound);
    before.BindText(2, stored);
    // Unlike the member lookup above, a count without a row is treated as a failure.
    if (before.Step() != SQLITE_ROW) {
      d.FailDb();
      return -1;
    }
    index = before.ColumnInt64(0);
  }
  // Rows removed but not yet deleted are not listed either.
  if (!d.pendingDelete.empty()) {
    // With 10 rows before the track and 2 of them pending deletion, the index becomes 8, which
    // matches a listing that leaves those 2 out.
    zsqlite::Statement pendingBefore;
    if (!d.Prepare(pendingBefore, browsesql::MemberStatement(dimension, true).c_str())) return -1;
    for (const std::u16string& pending : d.pendingDelete) {
      // One prepared statement serves all pending keys, so it is reset and all three parameters
      // are bound anew in each round.
      pendingBefore.Reset();
      pendingBefore.BindText(1, bound);
      pendingBefore.BindText(2, PathToBytes(pending));
      pendingBefore.BindText(3, stored);
      const int rc = pendingBefore.Step();
      if (rc == SQLITE_ROW) {
        --index;
      } else if (rc != SQLITE_DONE) {
        d.FailDb();
        return -1;
      }
    }
  }
  // The lower bound of 0 keeps a found track from ever returning -1, which callers read as not
  // found.
  return static_cast<int32_t>(std::clamp<int64_t>(index, 0, INT32_MAX));
}

// The result tells apart three cases that can all leave out empty: kInactive means there was
// nothing to filter by, kApplied that the filter ran and out is its full answer, and kFailed that
// the answer is not known.
CategoryFilterResult MediaLibrary::DistinctCategoryValues(int32_t dimension,
                                                          const LibraryFilter& filter,
                                                          const CategoryValueSet* artistKeys,
                                                          CategoryValueSet& out) {
  out.clear();
  const bool listsEmpty = filter.genre.empty() && filter.decade.empty() && filter.rating.empty() &&
                          filter.fileType.empty() && filter.bitrate.empty();
  if (listsEmpty && !artistKeys) return CategoryFilterResult::kInactive;
  // A null artistKeys sets no limit on artists, but an empty set admits none, so the empty answer
  // is given without a query.
  if (artistKeys && artistKeys->empty()) return CategoryFilterResult::kApplied;

  // Each clause starts with AND and is joined to the head, so a value must pass every list that is
  // given. Lists that are empty add no text and no binding.
  std::string sql = browsesql::FilterHead(dimension);
  std::vector<JsonBinding> bindings;
  AppendTermClause(sql, filter.genre, [](const std::string& v) { return browsesql::GenreTerm(v); });
  AppendFilterInClause(sql, bindings, "dim_decade", filter.decade, browsesql::kDecadeParam);
  AppendTermClause(sql, filter.rating,
                   [](const std::string& v) { return std::string(browsesql::RatingTerm(v)); });
  AppendFilterInClause(sql, bindings, "dim_filetype", filter.fileType, browsesql::kFileTypeParam);
  AppendFilterInClause(sql, bindings, "dim_bitrate", filter.bitrate, browsesql::kBitrateParam);
  if (artistKeys) sql += browsesql::ArtistKeysTerm(dimension);
  sql += ";";

  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.db) return CategoryFilterResult::kFailed;
  // The artist keys go through a temporary table, so any key (quotes, U+0000) matches exactly
  // itself. Those writes change no listing: the kept page order stays.
  const int64_t changesBefore = sqlite3_total_changes64(d.db.get());
  struct TempRows {
    MediaLibrary& library;
    Impl& d;
    int64_t before;
    bool used = false;
    // Runs on every return from here on. The rows are cleared first so that this change is counted
    // too, and only then is the new total handed to KeepAcross. The guard is declared after the
    // lock and before the statements, so the statements are gone and the mutex is still held.
    ~TempRows() {
      if (used) library.Exec(browsesql::kClearFilterArtists);
      d.browse.KeepAcross(before, sqlite3_total_changes64(d.db.get()));
    }
  } temp{*this, d, changesBefore};
  if (artistKeys) {
    if (!Exec(browsesql::kCreateFilterArtists)) return CategoryFilterResult::kFailed;
    // Set as soon as the table exists, so a failure during the inserts still clears the rows
    // already written.
    temp.used = true;
    // The table must start empty, since leftover rows would count as artist keys that the caller
    // did not pass.
    if (!Exec(browsesql::kClearFilterArtists)) return CategoryFilterResult::kFailed;
    zsqlite::Statement insert;
    if (!d.Prepare(insert, browsesql::kInsertFilterArtist)) return CategoryFilterResult::kFailed;
    for (const std::u16string& artistKey : *artistKeys) {
      insert.Reset();
      insert.BindText(1, WideToUtf8(artistKey));
      if (!insert.StepDone()) {
        d.FailDb();
        return CategoryFilterResult::kFailed;
      }
    }
  }

  zsqlite::Statement query;
  if (!d.Prepare(query, sql.c_str())) return CategoryFilterResult::kFailed;
  for (const JsonBinding& binding : bindings) query.BindText(binding.param, binding.json);
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) out.insert(ColumnWide(query, 0));
  // A partial set is discarded, because it would look like a complete answer and hide values that
  // do pass.
  if (rc != SQLITE_DONE) {
    d.FailDb();
    out.clear();
    return CategoryFilterResult::kFailed;
  }
  return CategoryFilterResult::kApplied;
}

// A path that FindTrack does not find still gets a value, worked out from the path and empty tags.
// This method takes no lock itself.
std::u16string MediaLibrary::CategoryValueOfPath(int32_t dimension, std::u16string_view path) {
  if (path.empty()) return {};
  TrackRecord record;
  if (!FindTrack(path, record)) {
    record = TrackRecord();
    record.path.assign(path);
  }
  // Passes through the same key function as BoundValue, so the result has the form that the other
  // methods look up.
  return DimensionValueKey(dimension, DimensionValue(dimension, record.path, record.tags));
}
