/*
 * Serves a value's track ids from memory while two counters stand still, and otherwise runs the
 * listing statement again and stores the ids with the counters read before it. The returned
 * pointer refers to the member vector, so the next call may change what it shows.
 */
#include "library/BrowseOrder.h"

#include "library/LibraryBrowseSql.h"

namespace {
constexpr const char* kDataVersion = "PRAGMA data_version;";
}

bool BrowseOrder::DataVersion(sqlite3* db, int64_t& version) {
  if (!dataVersionQuery_ && !dataVersionQuery_.Prepare(db, kDataVersion)) return false;
  dataVersionQuery_.Reset();
  const bool ok = dataVersionQuery_.Step() == SQLITE_ROW;
  version = ok ? dataVersionQuery_.ColumnInt64(0) : -1;
  dataVersionQuery_.Reset();
  return ok;
}

const std::vector<int64_t>* BrowseOrder::Ids(sqlite3* db, int32_t dimension,
                                             const std::string& value) {
  if (!db) return nullptr;
  int64_t version = 0;
  if (!DataVersion(db, version)) return nullptr;
  // SQLite's data_version moves only for commits of other connections, so this connection's own
  // writes need their own counter.
  const int64_t changes = sqlite3_total_changes64(db);
  if (valid_ && dimension == dimension_ && value == value_ && changes == changes_ &&
      version == dataVersion_)
    return &ids_;

  // Dropped before any step that can fail, so a failed listing is never taken for a current one.
  valid_ = false;
  ids_.clear();
  if (!listing_ || listingDimension_ != dimension) {
    listing_.Finalize();
    listingDimension_ = -1;
    if (!listing_.Prepare(db, browsesql::ListingStatement(dimension, true))) return nullptr;
    listingDimension_ = dimension;
  }
  zsqlite::Statement& query = listing_;
  query.Reset();
  query.BindText(1, value);
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) ids_.push_back(query.ColumnInt64(0));
  query.Reset();  // no read transaction stays open between listings
  if (rc != SQLITE_DONE) {
    ids_.clear();
    return nullptr;
  }
  valid_ = true;
  dimension_ = dimension;
  value_ = value;
  changes_ = changes;
  dataVersion_ = version;
  return &ids_;
}

void BrowseOrder::KeepAcross(int64_t before, int64_t after) {
  // Order taken at 40, own writes up to 43: KeepAcross(40, 43) keeps it current; an order taken at
  // 38 stays stale.
  if (valid_ && changes_ == before) changes_ = after;
}

void BrowseOrder::Clear() {
  valid_ = false;
  dimension_ = -1;
  value_.clear();
  ids_ = {};
  changes_ = dataVersion_ = -1;
  dataVersionQuery_.Finalize();
  listing_.Finalize();
  listingDimension_ = -1;
}
